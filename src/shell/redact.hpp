#pragma once
// Secrets kept out of everything the program writes down or sends: the log
// (file, standard output and the pages' copy) and the diagnostics reports.
#include <string>
#include <string_view>

namespace velkamo::shell {

// `text` with access tokens, sign-in codes, passwords and credentials
// replaced by "[redacted]": values named like secrets ("token=…",
// "session: …", "Bearer …"), tokens by their looks ("tok_…", signed tokens),
// the userinfo, query and fragment of every URL and the path segments that
// carry a credential, and every text remembered with remember_secret.
std::string redact_secrets(std::string_view text);

// From now on `secret` is redacted wherever it appears, whatever its form
// (the program's own credentials, as they pass through it). Texts shorter
// than 8 bytes are ignored: they would hide ordinary words.
void remember_secret(std::string_view secret);

}  // namespace velkamo::shell
