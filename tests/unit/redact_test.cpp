/*
 * Checks redact_secrets against tables of input lines and the exact text expected back. Each
 * hidden part becomes "[redacted]", while the text around it, such as "?", "#", quotes, "; path=/"
 * or a trailing period, is kept. The first three tests cover secrets found by a label, by their
 * place in an address or by their shape, each next to look-alike text that must come back
 * unchanged. The last test covers remember_secret, which adds a value to what later redact_secrets
 * calls hide, so its first check must run before the value is remembered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/redact.hpp"

using namespace velkamo;
using shell::redact_secrets;

// A whole query string or fragment is hidden, other parameters included (x=1 goes with the token),
// while an address with neither stays as written. A JSON value is hidden up to its real closing
// quote, even past an escaped quote.
TEST(Redaction, TokensCodesPasswordsAndQueryStringsAreRemoved) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Each row is copied out of a temporary vector; EXPECT_EQ compares the C string in Case with the
  // returned std::string by content.
  for (auto c : std::vector<Case>{
           {"GET https://api.x/api/me?token=abc&x=1 ok", "GET https://api.x/api/me?[redacted] ok"},
           {"open \"https://x/login#access_token=abc\"", "open \"https://x/login#[redacted]\""},
           {"https://user:pw@host/p", "https://[redacted]@host/p"},
           {"plain https://x/a/b stays", "plain https://x/a/b stays"},
           {"Authorization: Bearer abc.def-123456", "Authorization: [redacted]"},
           {"sent Bearer abcdefgh12345 to", "sent Bearer [redacted] to"},
           {R"({"accessToken":"s3cr\"et","name":"n"})", R"({"accessToken":"[redacted]","name":"n"})"},
           {"refresh_token=abc; path=/", "refresh_token=[redacted]; path=/"},
           {"desktop_code: 7F3K-9QZ2", "desktop_code: [redacted]"},
           {"sign-in code=123456, waiting", "sign-in code=[redacted], waiting"},
           {"password = hunter2", "password = [redacted]"},
           {"jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig_xyz end", "jwt [redacted] end"},
           {"Create default config file settings.json", "Create default config file settings.json"},
           {"[velkamo::app::cmd][INFO] Quit Velkamo from settings", "[velkamo::app::cmd][INFO] Quit Velkamo from settings"},
           {"tokens are fine to mention", "tokens are fine to mention"},
       }) {
    // Tags any failed expectation with its input, so one bad row among many can be found.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(redact_secrets(c.in), c.out);
  }
}

// A keyword alone hides nothing: the word after it is hidden only when it looks like a value, so
// "password is hunter2." loses hunter2 but "password is required" stays. In an address, the
// segment after reset, session or token is hidden, and so is userinfo before an @.
TEST(Redaction, SecretsInSentencesPathsAndUserinfoAreRemoved) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (auto c : std::vector<Case>{
           {"my password is hunter2.", "my password is [redacted]."},
           {"wrong passwd Tr0ub4dor", "wrong passwd [redacted]"},
           {"the secret sw0rdfish leaked", "the secret [redacted] leaked"},
           {"session 9f8e7d6c5b4a expired", "session [redacted] expired"},
           {"your sign-in code is 4F7K-22QZ", "your sign-in code is [redacted]"},
           {"enter code WDJBMJHT now", "enter code [redacted] now"},
           {"fetch https://api.x/auth/reset/8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e failed",
            "fetch https://api.x/auth/reset/[redacted] failed"},
           {"GET https://api.x/session/abc/refresh", "GET https://api.x/session/[redacted]/refresh"},
           {"GET https://api.x/v1/token/s3cr3t", "GET https://api.x/v1/token/[redacted]"},
           {"img //admin:hunter2@cdn.x/a.png", "img //[redacted]@cdn.x/a.png"},
           {"https://tok3n@github.com/o/r.git", "https://[redacted]@github.com/o/r.git"},
           // Sentences that only mention these words stay readable.
           {"password is required", "password is required"},
           {"session expired, please sign in", "session expired, please sign in"},
           {"the code was wrong", "the code was wrong"},
           {"diag-session.open removed", "diag-session.open removed"},
           {"plain https://x/assets/sprites/idle.webm stays", "plain https://x/assets/sprites/idle.webm stays"},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(redact_secrets(c.in), c.out);
  }
}

// Shape alone is enough here: a tok_ or sk_live_ prefix followed by a body marks a token anywhere,
// and the segment after magic-link is hidden even when it is as short as abc. A bare tok_,
// snake_case names, a cache file name built from an address and media paths must stay.
TEST(Redaction, TokensByTheirLooksInAddressesAndOnTheirOwn) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (auto c : std::vector<Case>{
           // A token in an address's path.
           {"Open url: https://example.com/magic-link/tok_9fA2kQ", "Open url: https://example.com/magic-link/[redacted]"},
           {"Open url: https://example.com/magic-link/abc", "Open url: https://example.com/magic-link/[redacted]"},
           {"GET https://x/v1/users/tok_3f9a1c7e/sprites", "GET https://x/v1/users/[redacted]/sprites"},
           {"GET https://x/verify/4F7K22QZ ok", "GET https://x/verify/[redacted] ok"},
           {"GET https://x/k/sk_live_51HfQ2eZvKYlo2C0aBcD", "GET https://x/k/[redacted]"},
           // A bare token.
           {"signed in with tok_9fA2kQ7Lm", "signed in with [redacted]"},
           {"token was tok_9fA2kQ7Lm.", "token was [redacted]."},
           {"(tok_9fA2kQ7Lm)", "([redacted])"},
           {"key sk_live_51HfQ2eZvKYlo2C0aBcD in use", "key [redacted] in use"},
           // A session as a label.
           {"session: tok_9fA2kQ7Lm", "session: [redacted]"},
           {"session: 9f8e7d6c5b4a", "session: [redacted]"},
           {"session=abcdef-123456; path=/", "session=[redacted]; path=/"},
           // Words that look a little like these stay.
           {"session: expired", "session: expired"},
           {"session: ok", "session: ok"},
           {"tok_ alone", "tok_ alone"},
           {"set_click_through failed", "set_click_through failed"},
           {"brisawen_cached_sprite_manifest:mochi", "brisawen_cached_sprite_manifest:mochi"},
           {"cache http___127_0_0_1_45051_media_mochi_idle_webm_idle.webm",
            "cache http___127_0_0_1_45051_media_mochi_idle_webm_idle.webm"},
           {"GET https://x/media/mochi/look_around.webm", "GET https://x/media/mochi/look_around.webm"},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(redact_secrets(c.in), c.out);
  }
}

TEST(Redaction, ARememberedSecretGoesWhateverItsForm) {
  const std::string token = "demo-credential-7";
  // Before it is remembered, this value has no secret shape and passes through unchanged.
  EXPECT_EQ(redact_secrets("using demo-credential-7 now"), "using demo-credential-7 now");
  shell::remember_secret(token);
  shell::remember_secret("short");  // too short to tell from a word
  // Only the absence of the value is checked, not the exact output; it must go even when glued
  // between letters, inside a path or inside a JSON string.
  for (const char* in : {"using demo-credential-7 now", "GET https://x/a/demo-credential-7/b", "xdemo-credential-7x",
                         "{\"v\":\"demo-credential-7\"}"})
    EXPECT_EQ(redact_secrets(in).find(token), std::string::npos) << in;
  // The five-letter value remembered above still shows in ordinary text, so remembering has no
  // effect on values this short.
  EXPECT_EQ(redact_secrets("a short word"), "a short word");
}
