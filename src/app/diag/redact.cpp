/*
 * Masks secrets in free text in one left-to-right pass. At each word start that begins with a
 * letter or digit, Redactor tries a URL, an authorisation scheme, a signed token and a name-value
 * pair, in that order. The first that matches writes its kept parts plus "[redacted]" and says
 * where to resume. Where none matches, a whole identifier or a single other byte is copied
 * unchanged.
 */
#include <algorithm>
#include <array>
#include <cctype>

#include "app/diag/report.hpp"

namespace velkamo::diag {
namespace {

constexpr std::string_view kRedacted = "[redacted]";

bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_ident(char c) { return is_alnum(c) || c == '_' || c == '-'; }
bool is_scheme_char(char c) { return is_alnum(c) || c == '+' || c == '.' || c == '-'; }
bool is_token_char(char c) { return is_alnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '+' || c == '/' || c == '='; }
bool ends_url(char c) { return is_space(c) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' || c == '\\'; }
bool ends_value(char c) {
  return is_space(c) || c == ',' || c == '&' || c == ';' || c == '}' || c == ')' || c == ']' || c == '"' || c == '\'';
}

// Folds spellings together: "API_KEY", "api-key" and "ApiKey" all become "apikey".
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
  // Besides the listed parts, any name ending in "code", such as "authcode", counts.
  return n == "code" || ends_with(n, "code") || n == "sessionid" || n == "signature" || n == "sig";
}

bool starts_with_ci(std::string_view s, std::size_t at, std::string_view word) {
  // Callers keep at below the size, so this subtraction cannot wrap.
  if (s.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(s[at + k])) != word[k]) return false;
  return true;
}

struct Redactor {
  std::string_view s;
  std::string out;

  bool at_word_start(std::size_t i) const { return i == 0 || !is_ident(s[i - 1]); }

  // "scheme://user:pw@host/path?query#frag": userinfo, query and fragment go.
  std::size_t url(std::size_t i) {
    std::size_t j = i;
    while (j < s.size() && is_scheme_char(s[j])) ++j;
    // A scheme must start with a letter and be followed by "://"; otherwise the position is handed
    // back unchanged.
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
    out.append(rest.substr(0, q));
    if (q != std::string_view::npos) {
      out += rest[q];
      out.append(kRedacted);
    }
    return end;
  }

  // "Bearer abc", "Basic abc", "Token abc".
  std::size_t auth_scheme(std::size_t i) {
    for (std::string_view word : {"bearer", "basic", "token"}) {
      if (!starts_with_ci(s, i, word)) continue;
      std::size_t j = i + word.size();
      // Exactly one space must follow the word before any further spaces, so "Bearers" and
      // "Basic:" do not match.
      if (j >= s.size() || s[j] != ' ') continue;
      std::size_t k = j;
      while (k < s.size() && s[k] == ' ') ++k;
      std::size_t e = k;
      while (e < s.size() && is_token_char(s[e])) ++e;
      if (e - k < 8) continue;  // a word in a sentence, not a credential
      // The word and its spaces stay: "Bearer abcdefgh12" becomes "Bearer [redacted]".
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
    // At least one dot and 16 characters are needed; the whole run of identifier characters and
    // dots is then replaced.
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
    if (!secret_name(name)) return i;
    std::size_t k = j;
    // A quote right after the name allows the JSON form "token": "x".
    if (k < s.size() && (s[k] == '"' || s[k] == '\'')) ++k;
    while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
    if (k >= s.size() || (s[k] != '=' && s[k] != ':')) return i;
    ++k;
    while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
    std::size_t vstart = k, vend = k;
    // Unquoted cookie and authorization values run to the line end or a double quote, spaces
    // included, so all of "a=1; b=2" in "Cookie: a=1; b=2" is masked.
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
    // An empty value, such as "password=,", leaves the text as it was.
    if (vend == vstart) return i;
    // The closing quote is not consumed and is copied on the next pass: password="abc" becomes
    // password="[redacted]".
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
      }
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

// Each call works on its own Redactor and output buffer; the input is only read.
std::string redact_secrets(std::string_view text) { return Redactor{text, {}}.run(); }

}  // namespace velkamo::diag
