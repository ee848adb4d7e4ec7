// The native speaker: a text-to-speech program started directly (no shell),
// the text written to its standard input so it is never read as an option.
// A new line cuts off the one being spoken; GLib reaps every child it starts.
#include <gio/gio.h>

#include <mutex>

#include "platform/platform.hpp"

namespace velkamo::platform {
namespace {

std::mutex speaking_mu;
GSubprocess* speaking = nullptr;

}  // namespace

std::optional<std::string> speak_through(const std::vector<std::string>& argv, const std::string& text,
                                         const std::vector<std::string>& environment) {
  if (argv.empty()) return "no speech program";
  std::vector<const gchar*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);

  std::lock_guard lock(speaking_mu);
  if (speaking) {
    g_subprocess_force_exit(speaking);
    g_object_unref(speaking);
    speaking = nullptr;
  }
  GError* error = nullptr;
  auto flags = static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                             G_SUBPROCESS_FLAGS_STDERR_SILENCE);
  std::vector<const gchar*> env;
  for (const auto& e : environment) env.push_back(e.c_str());
  env.push_back(nullptr);
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
  g_subprocess_launcher_set_environ(launcher, const_cast<gchar**>(env.data()));
  GSubprocess* proc = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  g_object_unref(launcher);
  if (!proc) {
    std::string why = error ? error->message : "the speech program could not be started";
    if (error) g_error_free(error);
    return why;
  }
  // The text is small (the caller caps it) and fits the pipe's buffer, so this never waits on the reader.
  GOutputStream* in = g_subprocess_get_stdin_pipe(proc);
  gsize written = 0;
  g_output_stream_write_all(in, text.data(), text.size(), &written, nullptr, nullptr);
  g_output_stream_close(in, nullptr, nullptr);
  speaking = proc;
  return std::nullopt;
}

}  // namespace velkamo::platform
