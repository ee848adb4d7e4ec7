#pragma once
#include "shell/shell.hpp"

namespace velkamo::cmd {

// Runs the program's command of that name and answers the call. Returns
// false for a name that is not one of the program's commands.
bool dispatch_command(shell::App& app, const shell::InvokeRequest& req, shell::ResponderPtr responder);

// The handler start-up installs in the shell for every application command.
bool invoke_handler(shell::App& app, const shell::InvokeRequest& req, shell::ResponderPtr responder);

}  // namespace velkamo::cmd
