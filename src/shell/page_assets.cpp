/*
 * Serves the embedded pages to the app scheme. serve_page turns a URL path into a file name and
 * looks it up in PageAssets under "/name". It tries three fallback names and, for HTML, attaches a
 * policy header built by csp_header_for. PageAssets keeps brotli-compressed entries sorted by path
 * and decodes one on each look-up. The file also maps extensions to MIME types and parses and
 * orders semantic versions.
 */
#include "shell/page_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "shell/log.hpp"
#include "shell/paths.hpp"

namespace velkamo::shell {
namespace {
constexpr const char* kTarget = "velkamo::shell";

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// A '%' followed by two hex digits becomes one byte, and anything else is copied as written.
// Example: "a%20b" gives "a b", while "%zz" and a trailing "%4" stay as they are.
std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return utf8_lossy(bytes);
}

// The extension is taken after the last dot and lowercased, so "Index.HTML" gives text/html. A
// name with no dot gives application/octet-stream.
std::string mime_for(std::string_view name) {
  auto dot = name.rfind('.');
  std::string ext = dot == std::string_view::npos ? "" : std::string(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json") return "application/json";
  if (ext == "png") return "image/png";
  if (ext == "webp") return "image/webp";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "ico") return "image/x-icon";
  if (ext == "md") return "text/markdown";
  if (ext == "txt") return "text/plain";
  if (ext == "woff2") return "font/woff2";
  if (ext == "webm") return "video/webm";
  if (ext == "mp4") return "video/mp4";
  if (ext == "glb") return "model/gltf-binary";
  if (ext == "ogg") return "audio/ogg";
  if (ext == "mp3") return "audio/mpeg";
  if (ext == "wav") return "audio/wav";
  return "application/octet-stream";
}

PageAssets::PageAssets(std::vector<Entry> entries, std::vector<ScriptHash> global_hashes)
    : entries_(std::move(entries)), global_(std::move(global_hashes)) {
  // Sorting here lets get find entries by binary search.
  std::sort(entries_.begin(), entries_.end(), [](auto& a, auto& b) { return a.path < b.path; });
}

// An entry is found by lower_bound and then an exact match, and nullopt is returned when there is
// none. On a hit the whole stream is decoded into a new string in 64 KiB chunks.
std::optional<std::string> PageAssets::get(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, std::string_view k) { return e.path < k; });
  if (it == entries_.end() || it->path != key) return std::nullopt;
  std::string out;
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) throw std::bad_alloc();
  std::size_t avail_in = it->size;
  const std::uint8_t* next_in = it->data;
  BrotliDecoderResult r;
  char buf[65536];
  do {
    std::size_t avail_out = sizeof buf;
    std::uint8_t* next_out = reinterpret_cast<std::uint8_t*>(buf);
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(buf, sizeof buf - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS)
    throw std::runtime_error("corrupt embedded asset " + std::string(key));
  return out;
}

// The page argument is ignored, so every page gets the same list of global hashes.
std::vector<ScriptHash> PageAssets::script_hashes(std::string_view) const {
  // No page carries hashes of its own; the shell's scripts apply everywhere.
  return global_;
}

// The stored policy is split on ';', and each part is split into words on spaces only. The first
// word is the directive name, and empty parts are dropped. Example: "default-src 'self';
// script-src https:" with one script hash H gives "default-src 'self'; script-src 'self' https:
// H".
std::string csp_header_for(const SecuritySettings& security, const PageAssets& assets,
                           std::string_view page) {
  std::vector<std::pair<std::string, std::vector<std::string>>> directives;
  std::string_view text = security.content_security_policy;
  while (!text.empty()) {
    auto semi = text.find(';');
    std::string_view part = text.substr(0, semi);
    text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < part.size()) {
      while (i < part.size() && part[i] == ' ') ++i;
      std::size_t j = i;
      while (j < part.size() && part[j] != ' ') ++j;
      if (j > i) words.emplace_back(part.substr(i, j - i));
      i = j;
    }
    if (words.empty()) continue;
    std::string name = words.front();
    words.erase(words.begin());
    directives.emplace_back(name, std::move(words));
  }
  // An existing directive gets 'self' placed first if it lacks it, and then the hash at its end. A
  // directive that is missing is appended as 'self' plus the hash.
  auto add = [&](const std::string& directive, const std::string& source) {
    for (auto& [name, sources] : directives) {
      if (name != directive) continue;
      if (std::find(sources.begin(), sources.end(), "'self'") == sources.end())
        sources.insert(sources.begin(), "'self'");
      sources.push_back(source);
      return;
    }
    directives.push_back({directive, {"'self'", source}});
  };
  // With this flag set, the policy comes back only re-joined with single spaces.
  if (!security.dangerous_disable_asset_csp_modification) {
    for (auto& h : assets.script_hashes(page))
      add(h.kind == ScriptHash::Kind::Script ? "script-src" : "style-src", h.source);
  }
  std::string out;
  for (auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (auto& s : sources) out += " " + s;
  }
  return out;
}

PageResponse serve_page(const AppManifest& manifest, std::string_view url_path) {
  PageResponse r;
  const PageAssets& assets = *manifest.page_assets;
  std::string_view p = url_path;
  // One trailing slash is removed, and substr(1) drops the leading one. So "/" becomes index.html
  // and "/docs/" becomes "docs".
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::string decoded = percent_decode_lossy(p);
  std::string name = decoded.empty() ? "index.html" : decoded.substr(1);
  auto key = [](const std::string& n) { return "/" + n; };

  std::optional<std::string> body = assets.get(key(name));
  std::string served = name;
  if (!body) {
    // For "docs" the fallbacks are docs.html, then docs/index.html, then index.html, and a debug
    // line is written before each try. The last fallback serves the root page for any unknown
    // path.
    const std::string tries[] = {name + ".html", name + "/index.html", "index.html"};
    for (const auto& next : tries) {
      log::debug(kTarget, "Asset `{}` not found; fallback to {}", name, next);
      body = assets.get(key(next));
      if (body) {
        served = next;
        break;
      }
    }
  }
  if (!body) {
    log::error(kTarget, "asset not found: {}", name);
    // On a miss the response keeps found false and every string empty.
    return r;
  }
  r.found = true;
  r.served = served;
  r.mime = mime_for(served);
  r.body = std::move(*body);
  // The policy is built for the name actually served, which may be a fallback name.
  if (ends_with(served, ".html")) r.csp = csp_header_for(manifest.security, assets, key(served));
  return r;
}

// ---- Semantic versions ----------------------------------------------------------

namespace {
// Empty text, leading zeros such as "01", anything but digits, and values past the range of uint64
// all throw.
std::uint64_t parse_number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) throw std::invalid_argument("bad version number");
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) throw std::invalid_argument("bad version number");
  return v;
}
}  // namespace

SemVer SemVer::parse(std::string_view text) {
  SemVer v;
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (v.build.empty()) throw std::invalid_argument("empty build metadata");
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (v.pre.empty()) throw std::invalid_argument("empty pre-release");
    text = text.substr(0, dash);
  }
  auto d1 = text.find('.');
  auto d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) throw std::invalid_argument("version needs three numbers");
  v.major = parse_number(text.substr(0, d1));
  v.minor = parse_number(text.substr(d1 + 1, d2 - d1 - 1));
  v.patch = parse_number(text.substr(d2 + 1));
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

// The build part is ignored. Pre-release texts compare byte by byte, so "1.0.0-rc" < "1.0.0" and
// "1.0.0-beta.10" < "1.0.0-beta.9".
bool operator<(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major;
  if (a.minor != b.minor) return a.minor < b.minor;
  if (a.patch != b.patch) return a.patch < b.patch;
  // A pre-release sorts before its release.
  if (a.pre.empty() != b.pre.empty()) return !a.pre.empty();
  return a.pre < b.pre;
}

}  // namespace velkamo::shell
