#pragma once
// The engine's switches and the user's environment.
//
// WebKit starts its web and network processes with the program's own
// environment, and offers no other way to hand them settings such as the
// software-rendering or malloc switches: the program sets those in its own
// environment. Everything else it starts (the desktop's handler for an
// address or a folder, a helper program, its own next instance) must not
// inherit them: a browser would run its whole session with the overlay's
// settings, and a restarted program would take the last run's software
// rendering for the user's own choice. Those get the user's environment.
#include <string>
#include <vector>

namespace velkamo::shell {

// Sets `name` to `value` for the engine's processes, remembering the value
// the user started the program with (or that there was none). With
// `keep_users` a value the user set stays as it is. False (errno set) when
// the environment could not be changed.
bool set_engine_variable(const char* name, const char* value, bool keep_users);

// The program's environment as it is now ("NAME=value" entries), with every
// engine variable back at the user's own value or gone: for every process the
// program starts besides its engine's.
std::vector<std::string> user_environment();

// A null-terminated array of `entries` (arguments or "NAME=value" entries)
// for exec and spawn calls, which never write through it; it points into
// `entries`, which must outlive it.
std::vector<char*> exec_array(const std::vector<std::string>& entries);

}  // namespace velkamo::shell
