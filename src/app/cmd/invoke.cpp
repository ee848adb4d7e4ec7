#include "app/cmd/invoke.hpp"

namespace velkamo::cmd {

bool dispatch_command(shell::App&, const shell::InvokeRequest&, shell::ResponderPtr) { return false; }

bool invoke_handler(shell::App& app, const shell::InvokeRequest& req, shell::ResponderPtr responder) {
  return dispatch_command(app, req, std::move(responder));
}

}  // namespace velkamo::cmd
