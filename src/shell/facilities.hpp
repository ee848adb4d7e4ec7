#pragma once
// Facilities that belong to the shell itself.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace velkamo::shell {

// The shell's own facilities, in the order they are registered: "event",
// "window", "path", "app", "resources", then "webview", "menu", "tray" and
// "image", whose commands nothing here uses and which answer that they are
// not available.
std::vector<std::unique_ptr<Facility>> make_core_facilities();

// "event": listen, unlisten, emit, emit_to.
std::unique_ptr<Facility> make_event_facility();

// "log": the page side of the log; `init` attaches the file, standard
// output and the "log://log" event.
std::unique_ptr<Facility> make_log_facility(std::filesystem::path file);

// "autostart": an XDG autostart entry that starts this executable with `args`.
std::unique_ptr<Facility> make_autostart_facility(std::vector<std::string> args);

// "store": key-value stores held by number, inside the "fs" scope of the manifest.
std::unique_ptr<Facility> make_store_facility();

// "fs": file access inside the "fs" scope of the manifest.
std::unique_ptr<Facility> make_fs_facility();

// "updater": check, download_and_install (progress as "updater://progress").
std::unique_ptr<Facility> make_updater_facility();

// "resources": close of the numbered handles (open files, stores).
std::unique_ptr<Facility> make_resources_facility();

// A facility whose every command answers that it is not available.
std::unique_ptr<Facility> make_unavailable_facility(std::string key);

// The XDG autostart entry for `exe` with `args` (the file's whole text).
std::string autostart_entry(const std::string& name, const std::string& exe, const std::vector<std::string>& args);

}  // namespace velkamo::shell
