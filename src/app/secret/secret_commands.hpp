#pragma once
// The application commands that protect and reveal credentials for the pages.
#include "app/cmd/dispatch.hpp"

namespace velkamo::secret {

// {text} -> the protected text (a marked value).
void run_protect_text(cmd::Host& host, cmd::ArgReader& args, const shell::ResponderPtr& responder);
// {value} -> the text behind a value this program protected; rejects any other value.
void run_reveal_protected_text(cmd::Host& host, cmd::ArgReader& args, const shell::ResponderPtr& responder);
// {value} -> null once what the value refers to is gone from the secret store.
void run_forget_protected_text(cmd::Host& host, cmd::ArgReader& args, const shell::ResponderPtr& responder);

}  // namespace velkamo::secret
