#pragma once
#include <functional>

#include "shell/manifest.hpp"
#include "shell/shell.hpp"

namespace velkamo {

// Runs `build` on a worker thread with an 8 MiB stack and hands back its
// result. A failure there ends the process with status 101.
shell::AppManifest run_context_worker(std::function<shell::AppManifest()> build);

// Deletes the session marker on Exit.
void on_run_event(shell::App& app, shell::RunEvent event);

[[noreturn]] void app_main(int argc, char** argv);

}  // namespace velkamo
