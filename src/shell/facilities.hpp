#pragma once
// Facilities that belong to the shell itself.
#include <memory>

#include "shell/shell.hpp"

namespace velkamo::shell {

// "event": listen, unlisten, emit, emit_to.
std::unique_ptr<Facility> make_event_facility();

// "log": the page side of the log; `init` attaches the file, standard
// output and the "log://log" event.
std::unique_ptr<Facility> make_log_facility(std::filesystem::path file);

}  // namespace velkamo::shell
