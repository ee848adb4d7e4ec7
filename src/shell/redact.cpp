#include "shell/redact.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>
#include <vector>

namespace velkamo::shell {
namespace {

constexpr std::string_view kRedacted = "[redacted]";
constexpr std::size_t kShortestRemembered = 8;
constexpr std::size_t kMostRemembered = 16;

// The remembered secrets, replaced whole whenever one is added so a redaction
// under way keeps the list it started with.
struct Remembered {
  std::mutex mu;
  std::shared_ptr<const std::vector<std::string>> list = std::make_shared<std::vector<std::string>>();
};

// Never destroyed: threads still writing a record or a report while the
// process ends may use it after static destruction began.
Remembered& remembered() {
  static auto* r = new Remembered;
  return *r;
}

std::shared_ptr<const std::vector<std::string>> remembered_now() {
  auto& r = remembered();
  std::lock_guard lock(r.mu);
  return r.list;
}

bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_ident(char c) { return is_alnum(c) || c == '_' || c == '-'; }
bool is_scheme_char(char c) { return is_alnum(c) || c == '+' || c == '.' || c == '-'; }
bool is_token_char(char c) { return is_alnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '+' || c == '/' || c == '='; }
bool ends_url(char c) { return is_space(c) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' || c == '\\'; }
bool ends_value(char c) {
  return is_space(c) || c == ',' || c == '&' || c == ';' || c == '}' || c == ')' || c == ']' || c == '"' || c == '\'';
}

std::string lower_plain(std::string_view ident) {
  std::string out;
  for (char c : ident)
    if (c != '_' && c != '-') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Names whose values are secrets: tokens of every kind, sign-in codes,
// passwords, keys, cookies and authorisation headers.
bool secret_name(const std::string& n) {
  for (std::string_view part : {"token", "password", "passwd", "secret", "apikey", "authorization", "cookie"})
    if (n.find(part) != std::string::npos) return true;
  return n == "code" || ends_with(n, "code") || n == "sessionid" || n == "signature" || n == "sig";
}

// Names that, followed by a value in a sentence ("the password is x", "code
// 4F7K-22"), mark that value as secret too.
bool prose_secret_name(const std::string& n) {
  for (std::string_view part : {"password", "passwd", "secret", "session", "code", "token"})
    if (ends_with(n, part)) return true;
  return false;
}

// Words of a sentence that stand after such a name but are not its value.
bool connector(std::string_view w) {
  for (std::string_view c : {"is", "was", "are", "were", "of", "for", "to", "as", "be", "now"})
    if (w == c) return true;
  return false;
}

bool common_word(std::string_view w) {
  for (std::string_view c : {"required", "invalid", "incorrect", "wrong", "missing", "expired", "changed", "reset",
                             "empty", "not", "the", "a", "an", "and", "or", "too", "must", "should", "field",
                             "failed", "ok", "set", "unset", "none", "null", "undefined"})
    if (w == c) return true;
  return false;
}

bool has_digit(std::string_view w) {
  return std::any_of(w.begin(), w.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

bool has_upper(std::string_view w) {
  return std::any_of(w.begin(), w.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; });
}

// Path words after which the next segment is a credential whatever it looks
// like ("/magic-link/<token>", "/verify/<code>").
bool credential_path_word(const std::string& n) {
  for (std::string_view w : {"magiclink", "magic", "verify", "verification", "confirm", "confirmation", "invite",
                             "invitation", "activate", "activation"})
    if (n == w) return true;
  return false;
}

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

// A token by its looks: "tok_" and anything after it, or a short lower-case
// prefix or two ("sk_live_") before a random-looking body of letters and
// digits ("sk_live_51HfQ2eZvKYlo2C0aBcD").
bool credential_word(std::string_view w) {
  if (w.substr(0, 4) == "tok_" && w.size() >= 8) return true;
  std::size_t at = 0;
  for (int groups = 0; groups < 2; ++groups) {
    std::size_t e = at;
    while (e < w.size() && is_lower(w[e])) ++e;
    if (e - at < 2 || e - at > 8 || e >= w.size() || w[e] != '_') break;
    at = e + 1;
  }
  if (at == 0) return false;
  std::string_view body = w.substr(at);
  if (body.size() < 16 || !std::all_of(body.begin(), body.end(), is_alnum)) return false;
  return std::any_of(body.begin(), body.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }) &&
         std::any_of(body.begin(), body.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A path segment that is a credential by its looks: long, random-looking.
bool token_like(std::string_view seg) {
  if (credential_word(seg)) return true;
  if (seg.substr(0, 3) == "eyJ" && seg.size() >= 16) return true;
  if (seg.size() < 24) return false;
  bool letter = false;
  for (char c : seg) {
    if (!(is_alnum(c) || c == '-' || c == '_' || c == '~' || c == '.' || c == '%')) return false;
    letter = letter || std::isalpha(static_cast<unsigned char>(c));
  }
  return letter && has_digit(seg);
}

bool starts_with_ci(std::string_view s, std::size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(s[at + k])) != word[k]) return false;
  return true;
}

struct Redactor {
  std::string_view s;
  std::string out;

  // "tok_…" standing on its own.
  std::size_t bare_credential(std::size_t i) {
    std::size_t e = i;
    while (e < s.size() && (is_ident(s[e]) || s[e] == '.' || s[e] == '~')) ++e;
    // A sentence's full stop is not part of the token.
    while (e > i && s[e - 1] == '.') --e;
    if (!credential_word(s.substr(i, e - i))) return i;
    out.append(kRedacted);
    return e;
  }

  bool at_word_start(std::size_t i) const { return i == 0 || !is_ident(s[i - 1]); }

  // "scheme://user:pw@host/path?query#frag": userinfo, query and fragment go.
  std::size_t url(std::size_t i) {
    std::size_t j = i;
    while (j < s.size() && is_scheme_char(s[j])) ++j;
    if (j == i || s.substr(j, 3) != "://" || !std::isalpha(static_cast<unsigned char>(s[i]))) return i;
    std::size_t end = j + 3;
    while (end < s.size() && !ends_url(s[end])) ++end;
    std::string_view whole = s.substr(i, end - i);
    std::size_t auth_start = j + 3 - i;
    std::size_t auth_end = whole.find_first_of("/?#", auth_start);
    if (auth_end == std::string_view::npos) auth_end = whole.size();
    std::string_view authority = whole.substr(auth_start, auth_end - auth_start);
    out.append(whole.substr(0, auth_start));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      out.append(kRedacted);
      out.append(authority.substr(at));
    } else {
      out.append(authority);
    }
    std::string_view rest = whole.substr(auth_end);
    auto q = rest.find_first_of("?#");
    path(rest.substr(0, q));
    if (q != std::string_view::npos) {
      out += rest[q];
      out.append(kRedacted);
    }
    return end;
  }

  // "//user:pw@host/...": an address without its scheme still carries userinfo.
  std::size_t scheme_relative(std::size_t i) {
    if (s.substr(i, 2) != "//" || (i > 0 && (is_scheme_char(s[i - 1]) || s[i - 1] == ':' || s[i - 1] == '/'))) return i;
    std::size_t end = i + 2;
    while (end < s.size() && !ends_url(s[end]) && s[end] != '/' && s[end] != '?' && s[end] != '#') ++end;
    std::string_view authority = s.substr(i + 2, end - i - 2);
    auto at = authority.rfind('@');
    if (at == std::string_view::npos || at == 0) return i;
    out.append("//");
    out.append(kRedacted);
    out.append(authority.substr(at));
    return end;
  }

  // Segments that are tokens, and the segment after one named like a secret
  // ("/reset/<token>", "/session/<id>").
  void path(std::string_view p) {
    bool after_secret = false;
    std::size_t at = 0;
    while (at <= p.size()) {
      std::size_t slash = p.find('/', at);
      std::string_view seg = p.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
      if (!seg.empty() && (after_secret || token_like(seg))) {
        out.append(kRedacted);
      } else {
        out.append(seg);
      }
      std::string name = lower_plain(seg);
      after_secret = !seg.empty() && (secret_name(name) || prose_secret_name(name) || credential_path_word(name));
      if (slash == std::string_view::npos) break;
      out += '/';
      at = slash + 1;
    }
  }

  // "password hunter2", "the sign-in code is 4F7K-22QZ": the value after a
  // secret's name in a sentence. Only a word that looks like a value goes,
  // so "session expired" stays readable.
  std::size_t prose(std::size_t i, std::size_t j, const std::string& name) {
    if (!prose_secret_name(name)) return i;
    bool any_value = name.find("password") != std::string::npos || name.find("passwd") != std::string::npos ||
                     name.find("secret") != std::string::npos;
    std::size_t k = j;
    // "session: tok_…", "session=…": the name may stand as a label.
    bool labelled = k < s.size() && (s[k] == ':' || s[k] == '=');
    if (labelled) ++k;
    for (int words = 0; words < 2; ++words) {
      std::size_t sp = k;
      while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
      if ((k == sp && !(labelled && words == 0)) || k >= s.size()) return i;
      std::size_t vstart = k;
      if (s[k] == '"' || s[k] == '\'') ++vstart;
      std::size_t vend = vstart;
      while (vend < s.size() && !ends_value(s[vend])) ++vend;
      // A sentence's full stop is not part of the value.
      while (vend > vstart && (s[vend - 1] == '.' || s[vend - 1] == '!' || s[vend - 1] == '?')) --vend;
      std::string_view word = s.substr(vstart, vend - vstart);
      if (word.empty()) return i;
      std::string lower;
      for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (words == 0 && connector(lower)) {
        k = vend;
        continue;
      }
      if (common_word(lower) || word.size() < 3) return i;
      bool looks_like_value = has_digit(word) || has_upper(word) || word.find_first_of("-_/+=") != std::string_view::npos;
      if (!any_value && !looks_like_value) return i;
      out.append(s.substr(i, vstart - i));
      out.append(kRedacted);
      return vend;
    }
    return i;
  }

  // "Bearer abc", "Basic abc", "Token abc".
  std::size_t auth_scheme(std::size_t i) {
    for (std::string_view word : {"bearer", "basic", "token"}) {
      if (!starts_with_ci(s, i, word)) continue;
      std::size_t j = i + word.size();
      if (j >= s.size() || s[j] != ' ') continue;
      std::size_t k = j;
      while (k < s.size() && s[k] == ' ') ++k;
      std::size_t e = k;
      while (e < s.size() && is_token_char(s[e])) ++e;
      if (e - k < 8) continue;  // a word in a sentence, not a credential
      out.append(s.substr(i, k - i));
      out.append(kRedacted);
      return e;
    }
    return i;
  }

  // "eyJ..." three dot-separated base64url parts: a signed token.
  std::size_t jwt(std::size_t i) {
    if (s.substr(i, 3) != "eyJ") return i;
    std::size_t e = i, dots = 0;
    while (e < s.size() && (is_ident(s[e]) || s[e] == '.')) dots += s[e++] == '.';
    if (dots < 1 || e - i < 16) return i;
    out.append(kRedacted);
    return e;
  }

  // name = value, name: value, "name": "value", name=value&...
  std::size_t pair(std::size_t i) {
    std::size_t j = i;
    while (j < s.size() && is_ident(s[j])) ++j;
    if (j == i) return i;
    std::string name = lower_plain(s.substr(i, j - i));
    if (!secret_name(name)) return prose(i, j, name);
    std::size_t k = j;
    if (k < s.size() && (s[k] == '"' || s[k] == '\'')) ++k;
    while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
    if (k >= s.size() || (s[k] != '=' && s[k] != ':')) return prose(i, j, name);
    ++k;
    while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
    std::size_t vstart = k, vend = k;
    bool whole_line = name.find("authorization") != std::string::npos || name.find("cookie") != std::string::npos;
    if (k < s.size() && (s[k] == '"' || s[k] == '\'')) {
      char quote = s[k];
      vstart = vend = k + 1;
      while (vend < s.size() && s[vend] != quote && s[vend] != '\n') vend += s[vend] == '\\' ? 2 : 1;
      vend = std::min(vend, s.size());
    } else if (whole_line) {
      while (vend < s.size() && s[vend] != '\n' && s[vend] != '"') ++vend;
    } else {
      while (vend < s.size() && !ends_value(s[vend])) ++vend;
    }
    if (vend == vstart) return i;
    out.append(s.substr(i, vstart - i));
    out.append(kRedacted);
    return vend;
  }

  std::string run() {
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
      std::size_t next = i;
      if (at_word_start(i) && is_alnum(s[i])) {
        next = url(i);
        if (next == i) next = auth_scheme(i);
        if (next == i) next = jwt(i);
        if (next == i) next = pair(i);
        if (next == i) next = bare_credential(i);
      }
      if (next == i && s[i] == '/') next = scheme_relative(i);
      if (next != i) {
        i = next;
        continue;
      }
      // Copy one identifier at a time so names are only matched whole.
      if (is_ident(s[i])) {
        std::size_t e = i;
        while (e < s.size() && is_ident(s[e])) ++e;
        out.append(s.substr(i, e - i));
        i = e;
      } else {
        out += s[i++];
      }
    }
    return std::move(out);
  }
};

}  // namespace

std::string redact_secrets(std::string_view text) {
  auto known = remembered_now();
  if (known->empty()) return Redactor{text, {}}.run();
  // Wherever they stand, even inside a word or an address.
  std::string plain(text);
  for (const auto& k : *known) {
    for (auto at = plain.find(k); at != std::string::npos; at = plain.find(k, at + kRedacted.size()))
      plain.replace(at, k.size(), kRedacted);
  }
  return Redactor{plain, {}}.run();
}

void remember_secret(std::string_view secret) {
  if (secret.size() < kShortestRemembered) return;
  auto& r = remembered();
  std::lock_guard lock(r.mu);
  if (std::find(r.list->begin(), r.list->end(), secret) != r.list->end()) return;
  auto next = std::make_shared<std::vector<std::string>>(*r.list);
  // The oldest goes first; a run rarely holds more than one or two.
  if (next->size() >= kMostRemembered) next->erase(next->begin());
  next->emplace_back(secret);
  // The longest first, so one that contains another goes whole.
  std::stable_sort(next->begin(), next->end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  r.list = std::move(next);
}

}  // namespace velkamo::shell
