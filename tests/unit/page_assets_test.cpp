/*
 * Tests the embedded page assets and how serve_page answers a path. The first tests compare the
 * embedded Brotli streams with the built files on disk. The rest build a small Fixture page set,
 * compressing each file with the real encoder, and check lookup with its fallbacks, percent
 * decoding, logging, and the Content-Security-Policy header that csp_header_for assembles from the
 * stored policy and the page set's script hashes.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "manifest/app_manifest.hpp"
#include "shell/embedded.hpp"
#include "shell/log.hpp"
#include "shell/page_assets.hpp"

namespace fs = std::filesystem;
using namespace velkamo;

namespace {

// Reads the whole file as bytes; binary mode keeps line endings unchanged for the byte-for-byte
// comparison.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Quality 5 with a 22-bit window; n starts at the encoder's worst-case bound plus slack, the
// encoder sets it to the real length, and the output is trimmed to that.
std::string brotli(const std::string& s) {
  size_t n = BrotliEncoderMaxCompressedSize(s.size()) + 16;
  std::string out(n, '\0');
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, s.size(), reinterpret_cast<const uint8_t*>(s.data()), &n,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

// A small page set that also holds a file whose name has a blank in it.
struct Fixture {
  std::vector<std::pair<std::string, std::string>> files = {
      {"/index.html", "<!doctype html><title>i</title>"},
      {"/assets/app.js", "console.log(1)"},
      {"/assets/app.css", "body{}"},
      {"/media/a b.png", "PNG"},
      {"/docs/index.html", "<p>docs</p>"},
  };
  // Holds the compressed bytes; each entry built below points into one of these strings.
  std::vector<std::string> packed;
  shell::AppManifest manifest;
  Fixture() {
    std::vector<shell::PageAssets::Entry> entries;
    // Reserving first keeps the vector from reallocating inside the loop, which would move the
    // strings and could leave earlier entry pointers dangling.
    packed.reserve(files.size());
    for (auto& [path, body] : files) {
      packed.push_back(brotli(body));
      entries.push_back({path, reinterpret_cast<const unsigned char*>(packed.back().data()), packed.back().size()});
    }
    manifest.security.content_security_policy = manifest::kContentSecurityPolicy;
    // One global script hash, which the CSP header test expects appended to the policy.
    manifest.page_assets = std::make_shared<shell::PageAssets>(
        entries, std::vector<shell::ScriptHash>{{shell::ScriptHash::Kind::Script, "'sha256-abc'"}});
  }
};

}  // namespace

TEST(EmbeddedPages, EveryBuiltFileComesBackByteIdentical) {
  auto assets = manifest::embedded_page_assets();
  std::size_t count = 0;
  for (auto& entry : fs::recursive_directory_iterator(VELKAMO_PAGES_DIST)) {
    if (!entry.is_regular_file()) continue;
    // The key is the path relative to the dist root with a leading slash and forward separators,
    // so assets/app.js becomes /assets/app.js.
    std::string key = "/" + fs::relative(entry.path(), VELKAMO_PAGES_DIST).generic_string();
    auto got = assets->get(key);
    ASSERT_TRUE(got.has_value()) << key;
    EXPECT_EQ(*got, read_file(entry.path())) << key;
    ++count;
  }
  // An equal count means nothing is embedded beyond the built files; more than three keeps a
  // nearly empty build from passing.
  EXPECT_EQ(count, embedded::page_assets().size());
  EXPECT_GT(count, 3u);
}

TEST(EmbeddedPages, StreamsDeclareTheLargeWindow) {
  // A 22-bit window is announced in the first bits of each stream: WBITS 22
  // is encoded as the 4-bit code 0b1011 after a leading 1.
  for (const auto& a : embedded::page_assets()) {
    // A non-empty stream guarantees data[0] can be read.
    ASSERT_GT(a.size, 0u);
    EXPECT_EQ(a.data[0] & 0x0F, 0x0B) << a.path;
  }
}

// Every path must be found, and served names the file actually returned, without a leading slash.
// Unknown paths, including the differently cased /Index.html, fall back to index.html; a folder
// path gets its own index.html; only HTML answers carry a CSP header.
TEST(ServePage, IndexAndFallbacks) {
  Fixture f;
  struct Case {
    const char* path;
    const char* served;
    const char* mime;
    bool csp;
  } cases[] = {
      {"/", "index.html", "text/html", true},
      {"/index.html", "index.html", "text/html", true},
      {"/setting", "index.html", "text/html", true},
      {"/setting/", "index.html", "text/html", true},
      {"/Index.html", "index.html", "text/html", true},
      {"/assets/missing-123.js", "index.html", "text/html", true},
      {"/docs", "docs/index.html", "text/html", true},
      {"/assets/app.js", "assets/app.js", "text/javascript", false},
      {"/assets/app.css", "assets/app.css", "text/css", false},
      {"/media/a%20b.png", "media/a b.png", "image/png", false},
  };
  for (auto& c : cases) {
    auto r = shell::serve_page(f.manifest, c.path);
    ASSERT_TRUE(r.found) << c.path;
    EXPECT_EQ(r.served, c.served) << c.path;
    EXPECT_EQ(r.mime, c.mime) << c.path;
    EXPECT_EQ(!r.csp.empty(), c.csp) << c.path;
  }
}

TEST(ServePage, FallbackLinesAreLogged) {
  Fixture f;
  // A per-process folder keeps parallel runs apart; it is removed first so an old log cannot
  // satisfy the checks.
  auto dir = fs::temp_directory_path() / ("velkamo-log-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  log::init(dir / "t.log", nullptr);
  shell::serve_page(f.manifest, "/setting");
  log::shutdown();
  std::string text = read_file(dir / "t.log");
  // One debug line for each of the three candidates tried for /setting; find checks only that each
  // is present, not their order.
  EXPECT_NE(text.find("[DEBUG] Asset `setting` not found; fallback to setting.html\n"), std::string::npos);
  EXPECT_NE(text.find("[DEBUG] Asset `setting` not found; fallback to setting/index.html\n"), std::string::npos);
  EXPECT_NE(text.find("[DEBUG] Asset `setting` not found; fallback to index.html\n"), std::string::npos);
  fs::remove_all(dir);
}

TEST(ServePage, MissingIndexFailsWithErrorLine) {
  shell::AppManifest m;
  // With no entries at all, even the last fallback, index.html, is missing, so nothing is found.
  m.page_assets = std::make_shared<shell::PageAssets>(std::vector<shell::PageAssets::Entry>{},
                                                      std::vector<shell::ScriptHash>{});
  EXPECT_FALSE(shell::serve_page(m, "/nothing").found);
}

TEST(PercentDecode, InvalidUtf8BecomesReplacementCharacter) {
  // Valid escapes decode, an escape giving invalid UTF-8 becomes U+FFFD (EF BF BD), and a trailing
  // % or a non-hex escape is kept verbatim.
  EXPECT_EQ(shell::percent_decode_lossy("a%20b"), "a b");
  EXPECT_EQ(shell::percent_decode_lossy("%E6%97%A5"), "\xE6\x97\xA5");
  EXPECT_EQ(shell::percent_decode_lossy("x%FFy"), "x\xEF\xBF\xBDy");
  EXPECT_EQ(shell::percent_decode_lossy("100%"), "100%");
  EXPECT_EQ(shell::percent_decode_lossy("%zz"), "%zz");
}

TEST(ContentSecurityPolicy, StoredTextAndHeader) {
  std::string policy = manifest::kContentSecurityPolicy;
  EXPECT_EQ(policy.size(), 342u);
  Fixture f;
  // The header is the stored policy followed by a space and the page set's script hash.
  std::string header = shell::csp_header_for(f.manifest.security, *f.manifest.page_assets, "/index.html");
  EXPECT_EQ(header, policy + " 'sha256-abc'");
}

TEST(ContentSecurityPolicy, SelfIsAddedWhenADirectiveLacksIt) {
  shell::SecuritySettings s;
  // script-src lacks 'self', so it is added before the existing sources and the script hash
  // appended; style-src is absent, so a new one with 'self' and the style hash is added;
  // default-src keeps 'none'.
  s.content_security_policy = "default-src 'none'; script-src https:";
  shell::PageAssets assets({}, {{shell::ScriptHash::Kind::Script, "'sha256-x'"},
                                {shell::ScriptHash::Kind::Style, "'sha256-y'"}});
  EXPECT_EQ(shell::csp_header_for(s, assets, "/index.html"),
            "default-src 'none'; script-src 'self' https: 'sha256-x'; style-src 'self' 'sha256-y'");
}

TEST(ContentSecurityPolicy, GlobalHashCoversTheShellScript) {
  auto assets = manifest::embedded_page_assets();
  // The embedded page set carries exactly one global script hash, and its source length is pinned.
  ASSERT_EQ(assets->global_script_hashes().size(), 1u);
  EXPECT_EQ(assets->global_script_hashes()[0].source.size(), 53u);
}
