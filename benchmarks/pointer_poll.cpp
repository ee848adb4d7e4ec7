// What the overlay's pointer poll costs the program's main thread:
// get_mouse_position (and set_click_through when the answer changes) through
// the dispatcher, as a page calls them every 60 ms, with the main loop
// turning once per poll so the window requests leave the process. At one
// poll every 60 ms, the CPU time per poll in microseconds divided by 600 is
// the share of one core in percent. Needs an X display (run it under Xvfb).
//
//   Xvfb :90 & DISPLAY=:90 build/pointer_poll
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>

#include "app/cmd/invoke.hpp"
#include "manifest/app_manifest.hpp"
#include "shell/gtk/gtk_backend.hpp"
#include "shell/shell.hpp"

using namespace velkamo;

namespace {

class Discard : public shell::Responder {
 protected:
  void deliver(bool, std::string, std::string) override {}
};

shell::App* g_app = nullptr;

void turn_loop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

shell::InvokeRequest request(const char* command, Json args) {
  return {command, std::move(args), "main", true, "velkamo://localhost/"};
}

// A poll while the answer stays the same: the cursor query alone.
void BM_CursorPoll(benchmark::State& state) {
  auto mouse = request("get_mouse_position", Json::object());
  for (auto _ : state) {
    cmd::dispatch_command(*g_app, mouse, std::make_shared<Discard>());
    turn_loop();
  }
}
BENCHMARK(BM_CursorPoll)->Unit(benchmark::kMicrosecond);

// The worst case: the answer changes on every poll, so click-through flips
// each time as well.
void BM_CursorPollWithClickThrough(benchmark::State& state) {
  auto mouse = request("get_mouse_position", Json::object());
  auto click = request("set_click_through", Json{{"ignore", true}});
  bool ignore = true;
  for (auto _ : state) {
    cmd::dispatch_command(*g_app, mouse, std::make_shared<Discard>());
    click.args["ignore"] = ignore = !ignore;
    cmd::dispatch_command(*g_app, click, std::make_shared<Discard>());
    turn_loop();
  }
}
BENCHMARK(BM_CursorPollWithClickThrough)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "pointer_poll needs an X display (DISPLAY is not set)\n");
    return 0;
  }
  shell::AppManifest manifest = manifest::create_app_context(manifest::embedded_page_assets());
  auto config = manifest.windows.at(0);
  std::unique_ptr<shell::App> app = shell::AppBuilder().backend(shell::make_gtk_backend()).build(std::move(manifest));
  app->create_window(config);
  // Let the window map and its page load before measuring.
  gint64 until = g_get_monotonic_time() + 3 * G_USEC_PER_SEC;
  while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
  g_app = app.get();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(nullptr);
  // The web views' processes end with ours; skip the toolkit's teardown.
  std::_Exit(0);
}
