#include "main/app_main.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "app/cmd/invoke.hpp"
#include "app/conf/data_dir.hpp"
#include "app/diag/diag.hpp"
#include "app/setup.hpp"
#include "manifest/app_manifest.hpp"
#include "shell/facilities.hpp"
#include "shell/beneath.hpp"
#include "shell/fatal.hpp"
#include "shell/gtk/gtk_backend.hpp"
#include "shell/log.hpp"
#include "shell/store.hpp"

namespace velkamo {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct WorkerJob {
  std::function<shell::AppManifest()> build;
  std::optional<shell::AppManifest> result;
  bool failed = false;
};

void* context_creation_thread(void* arg) {
  auto* job = static_cast<WorkerJob*>(arg);
  // A failure here is a crash of this thread: the hook records and reports it
  // here, before start-up gives up.
  try {
    job->result = job->build();
  } catch (const std::exception& e) {
    diag::handle_crash(std::string("creating the application context failed: ") + e.what(), true);
    std::fprintf(stderr, "velkamo: %s\n", e.what());
    job->failed = true;
  } catch (...) {
    diag::handle_crash("creating the application context failed", true);
    job->failed = true;
  }
  return nullptr;
}

}  // namespace

shell::AppManifest run_context_worker(std::function<shell::AppManifest()> build) {
  WorkerJob job{std::move(build), std::nullopt, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &context_creation_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) shell::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (job.failed || !job.result) {
    std::fprintf(stderr, "creating the generated context panicked\n");
    std::fflush(nullptr);
    _exit(101);
  }
  return std::move(*job.result);
}

void on_run_event(shell::App&, shell::RunEvent event) {
  if (event == shell::RunEvent::Exit) {
    // Stores are written before the marker goes: a store facility may have
    // done this already, and then nothing is left unsaved.
    shell::stores().save_dirty();
    diag::clear_session_marker();
  } else if (event == shell::RunEvent::RestartFailed) {
    // No new instance runs: the next start must learn that this one ended
    // without its restart.
    diag::write_session_marker();
  }
}

void app_main(int argc, char** argv) {
  shell::set_process_args(argc, argv);

  bool software = diag::choose_render_mode();
  diag::install_panic_hook();
  diag::send_startup_report(software);

  shell::AppBuilder builder;
  builder.backend(shell::make_gtk_backend());
  for (auto& core : shell::make_core_facilities()) builder.plugin(std::move(core));
  builder.plugin(shell::make_autostart_facility({"--minimized"}));
  builder.plugin(shell::make_store_facility());
  builder.plugin(shell::make_fs_facility());
  builder.plugin(shell::make_updater_facility());
  builder.plugin(shell::make_log_facility(conf::app_data_dir() / conf::kLogFileName));
  builder.setup(&app::setup_app);
  builder.invoke_handler(&cmd::invoke_handler);

  shell::AppManifest context =
      run_context_worker([] { return manifest::create_app_context(manifest::embedded_page_assets()); });

  std::unique_ptr<shell::App> app;
  try {
    app = builder.build(std::move(context));
  } catch (const std::exception& e) {
    shell::fatal(std::string("error while running velkamo application: ") + e.what());
  }
  // Temporary files of atomic writes that a killed run left behind.
  std::size_t stale = shell::remove_stale_temp_files(conf::app_data_dir(), 3) +
                      shell::remove_stale_temp_files(app->app_config_dir(), 3);
  if (stale > 0) log::info("velkamo", "removed {} temporary files left by an earlier run", stale);
  diag::arm_test_fault(*app);
  app->run(&on_run_event);
}

}  // namespace velkamo
