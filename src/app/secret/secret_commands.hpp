#pragma once
// The application commands that protect and reveal credentials for the pages.
// Each answers from a task: the secret store may be slow to answer (or start
// on demand), and the main thread never waits for it.
#include <string>

#include "app/cmd/dispatch.hpp"

namespace velkamo::secret {

// Answers the protected text (a marked value).
void protect_text(cmd::Host& host, std::string text, const shell::ResponderPtr& responder);
// Answers the text behind a value this program protected; rejects any other value.
void reveal_protected_text(cmd::Host& host, std::string value, const shell::ResponderPtr& responder);
// Answers null once what the value refers to is gone from the secret store.
void forget_protected_text(cmd::Host& host, std::string value, const shell::ResponderPtr& responder);

}  // namespace velkamo::secret
