/*
 * Tests the self-update pieces: version ordering, the URL policy, the release document,
 * minisign-format signatures, and replacing an installed folder with a release archive. The checks
 * report failure in different ways. refuse_url and verify return something truthy on failure,
 * compare_versions and the key parsers return an empty optional, and parse_release,
 * find_installation and install_archive throw std::runtime_error. The installation tests build a
 * folder holding bin/velkamo and the kInstallMarker file, and pack archives with the system tar
 * command.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/facility_args.hpp"
#include "shell/update/install.hpp"
#include "shell/update/signature.hpp"

namespace fs = std::filesystem;
using namespace velkamo::shell::update;
using velkamo::Json;

TEST(UpdateVersions, OrdersBySemanticVersion) {
  struct Case {
    const char *a, *b;
    int want;
  };
  // The expected order follows semantic-version precedence. Numbers compare numerically (10 > 9).
  // A pre-release sorts below its release. A numeric identifier sorts below an alphanumeric one. A
  // shorter identifier list sorts first. Build metadata is ignored, and a leading "v" is accepted.
  for (auto c : std::initializer_list<Case>{{"0.3.4", "0.3.4", 0},
                                            {"0.3.5", "0.3.4", 1},
                                            {"0.10.0", "0.9.9", 1},
                                            {"1.0.0", "0.99.99", 1},
                                            {"0.3.4-beta.1", "0.3.4", -1},
                                            {"0.3.4-beta.2", "0.3.4-beta.10", -1},
                                            {"0.3.4-alpha", "0.3.4-alpha.1", -1},
                                            {"0.3.4-1", "0.3.4-alpha", -1},
                                            {"0.3.4+build.7", "0.3.4", 0},
                                            {"v0.3.5", "0.3.4", 1}}) {
    auto got = compare_versions(c.a, c.b);
    ASSERT_TRUE(got) << c.a << " vs " << c.b;
    EXPECT_EQ(*got, c.want) << c.a << " vs " << c.b;
    // Swapping the two arguments must flip the sign, so each case also checks the reverse order.
    EXPECT_EQ(*compare_versions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
  // A version with two or four parts, a leading zero, a word or an empty string cannot be
  // compared, so the result is empty.
  for (auto bad : {"0.3", "0.3.4.1", "01.2.3", "latest", ""}) EXPECT_FALSE(compare_versions(bad, "0.3.4")) << bad;
}

TEST(UpdateUrls, HttpsOrLoopbackHttpOnly) {
  for (auto ok : {"https://example.com/x.json", "HTTPS://Example.com", "http://127.0.0.1:3300/a", "http://localhost/a",
                  "http://[::1]:80/a"})
    EXPECT_FALSE(refuse_url(ok)) << ok;
  // These are refused: a loopback address used as a prefix of another host, "localhost" as user
  // info before "@", other schemes, an https URL with no host, and text that is not a URL.
  for (auto bad : {"http://example.com/a", "http://127.0.0.1.evil.com/a", "http://localhost@evil.com/",
                   "file:///etc/passwd", "ftp://127.0.0.1/a", "https:///nohost", "not a url"})
    EXPECT_TRUE(refuse_url(bad)) << bad;
}

TEST(UpdateDocument, RequiresEveryFieldAndABoundedSize) {
  Json good{{"version", "0.3.5"}, {"notes", "n"}, {"url", "https://e.com/a.tar.gz"}, {"size", 10}, {"signature", "s"}};
  EXPECT_EQ(parse_release(good).size, 10);
  struct Case {
    const char* key;
    Json value;
  };
  // Each case breaks one field of the valid document: a missing or non-semver version, a URL the
  // policy refuses, a size that is zero, a string or above kMaxArchiveBytes, or a signature that
  // is not a string.
  for (auto c : std::initializer_list<Case>{{"version", nullptr},
                                            {"version", "soon"},
                                            {"url", "http://e.com/a"},
                                            {"size", 0},
                                            {"size", "10"},
                                            {"size", kMaxArchiveBytes + 1},
                                            {"signature", 5}}) {
    Json doc = good;
    doc[c.key] = c.value;
    EXPECT_THROW(parse_release(doc), std::runtime_error) << c.key << "=" << c.value.dump();
  }
  // A document that is not an object is rejected outright.
  EXPECT_THROW(parse_release(Json::array()), std::runtime_error);
}

TEST(UpdateSignature, AcceptsOnlyTheExactBytesUnderTheRightKey) {
  auto [sk, pk] = generate_key_pair();
  auto [other_sk, other_pk] = generate_key_pair();
  std::string data = "release archive bytes";
  // The third argument becomes the trusted comment, which the signature text carries along with
  // the signature itself.
  std::string sig = sign(sk, data, "timestamp:1\tfile:a.tar.gz");
  // A falsy result means the signature verified. Every changed byte, truncation or wrong key below
  // gives a truthy failure.
  EXPECT_FALSE(verify(pk, sig, data));
  EXPECT_TRUE(verify(pk, sig, data + "x"));
  EXPECT_TRUE(verify(pk, sig, data.substr(1)));
  EXPECT_TRUE(verify(other_pk, sig, data));
  // The trusted comment is covered by the global signature.
  std::string altered = sig;
  // Only the comment is edited here, yet verification fails, because the global signature covers
  // the comment too.
  altered.replace(altered.find("file:a"), 6, "file:b");
  EXPECT_TRUE(verify(pk, altered, data));
  // An empty text and one with unparseable base64 lines both fail instead of throwing.
  EXPECT_TRUE(verify(pk, "", data));
  EXPECT_TRUE(verify(pk, "untrusted comment: x\n!!!\ntrusted comment: y\nzzz\n", data));
  // The public key round-trips through its file and the build setting.
  auto parsed = parse_public_key(public_key_file(pk));
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(verify(*parsed, sig, data));
  // The build setting is the base64 of the same key-file text; text that is not base64 gives no
  // key.
  auto setting = parse_public_key_setting(velkamo::shell::base64_encode(public_key_file(pk)));
  ASSERT_TRUE(setting);
  EXPECT_EQ(setting->key, pk.key);
  EXPECT_FALSE(parse_public_key_setting("not base64!"));
  auto sk2 = parse_secret_key(secret_key_file(sk));
  ASSERT_TRUE(sk2);
  // A secret key read back from its file signs data that the original public key accepts.
  EXPECT_FALSE(verify(pk, sign(*sk2, data, "c"), data));
}

TEST(UpdateSignature, VerifiesAnUnhashedLegacySignature) {
  // minisign's older format signs the bytes themselves ("Ed").
  auto [sk, pk] = generate_key_pair();
  std::string data = "legacy";
  unsigned char s[64];
  // The legacy signature is taken over the data itself, not over a hash of it.
  crypto_sign_detached(s, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk.key.data());
  std::string raw = "Ed";
  // The raw signature is the algorithm tag, then the 8-byte key id, then the 64-byte signature.
  raw.append(reinterpret_cast<const char*>(sk.key_id.data()), 8);
  raw.append(reinterpret_cast<const char*>(s), 64);
  std::string comment = "c";
  // The global signature covers the 64 signature bytes followed by the trusted comment text.
  std::string g_in(reinterpret_cast<const char*>(s), 64);
  g_in += comment;
  unsigned char g[64];
  crypto_sign_detached(g, nullptr, reinterpret_cast<const unsigned char*>(g_in.data()), g_in.size(), sk.key.data());
  std::string text = "untrusted comment: x\n" + velkamo::shell::base64_encode(raw) + "\ntrusted comment: " + comment +
                     "\n" + velkamo::shell::base64_encode(std::string_view(reinterpret_cast<const char*>(g), 64)) + "\n";
  EXPECT_FALSE(verify(pk, text, data));
  // Different data makes the legacy signature fail, so verify really checks it over the unhashed
  // bytes.
  EXPECT_TRUE(verify(pk, text, "other"));
}

namespace {

struct TempDir {
  // Unique per process and object, like the other test folders, so nested or parallel uses do not
  // collide.
  fs::path path = fs::temp_directory_path() / ("vlk-upd-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(reinterpret_cast<uintptr_t>(this)));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A minimal installation: an owner-executable bin/velkamo and the marker file, both holding the
// tag so a later read shows which copy is in place.
void make_install(const fs::path& root, const std::string& tag) {
  write(root / "bin/velkamo", tag);
  fs::permissions(root / "bin/velkamo", fs::perms::owner_all);
  write(root / kInstallMarker, tag);
}

}  // namespace

TEST(UpdateInstallation, FindsOnlyADedicatedWritableInstallation) {
  TempDir t;
  fs::path root = t.path / "velkamo";
  make_install(root, "old");
  auto yes = [](const fs::path&) { return true; };
  // The root is found as the folder above bin, and it is accepted when it is writable.
  EXPECT_EQ(find_installation(root / "bin/velkamo", yes).root, root);

  auto message = [&](const fs::path& exe, auto writable) {
    try {
      find_installation(exe, writable);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // A writable check that refuses only the root makes the lookup fail with "cannot change".
  EXPECT_NE(message(root / "bin/velkamo", [&](const fs::path& p) { return p != root; }).find("cannot change"),
            std::string::npos);
  // An executable with no marker file beside it is reported as not installed from a release
  // archive.
  EXPECT_NE(message(t.path / "build/velkamo", yes).find("not installed from a release archive"), std::string::npos);
  write(root / "lib/other.so", "x");
  // Any extra file in the installation's folders, here lib/other.so, makes it count as shared and
  // refused.
  EXPECT_NE(message(root / "bin/velkamo", yes).find("shares its folder"), std::string::npos);
}

TEST(UpdateInstallation, SwapsInTheArchiveAndKeepsThePrevious) {
  TempDir t;
  fs::path root = t.path / "velkamo";
  make_install(root, "old");
  fs::path src = t.path / "src/velkamo-0.3.5";
  make_install(src, "new");
  fs::path archive = t.path / "a.tar.gz";
  // The archive holds one top folder, velkamo-0.3.5, and the installation sits inside it.
  ASSERT_EQ(std::system(("tar -czf " + archive.string() + " -C " + (t.path / "src").string() + " velkamo-0.3.5").c_str()), 0);
  Installation inst{root};
  // After the swap, the marker reads "new", and the old tree is kept at previous_path until
  // remove_previous deletes it.
  install_archive(inst, archive);
  std::ifstream in(root / kInstallMarker);
  std::string tag;
  in >> tag;
  EXPECT_EQ(tag, "new");
  EXPECT_TRUE(fs::exists(previous_path(inst) / "bin/velkamo"));
  remove_previous(inst);
  EXPECT_FALSE(fs::exists(previous_path(inst)));
  // Only the installation and nothing of the staging is left beside it.
  int entries = 0;
  for (auto& e : fs::directory_iterator(t.path)) entries += e.path().filename() == "velkamo" ? 1 : 0;
  EXPECT_EQ(entries, 1);
  // No ".velkamo.new" staging folder is left next to the installation.
  for (auto& e : fs::directory_iterator(t.path)) EXPECT_EQ(e.path().filename().string().find(".velkamo.new"), std::string::npos);
}

TEST(UpdateInstallation, RefusesAnArchiveThatIsNoInstallation) {
  TempDir t;
  fs::path root = t.path / "velkamo";
  make_install(root, "old");
  write(t.path / "src/junk/readme", "x");
  fs::path archive = t.path / "a.tar.gz";
  ASSERT_EQ(std::system(("tar -czf " + archive.string() + " -C " + (t.path / "src").string() + " junk").c_str()), 0);
  // An archive whose top folder has no installation marker is refused.
  EXPECT_THROW(install_archive(Installation{root}, archive), std::runtime_error);
  write(t.path / "garbage.tar.gz", "not an archive");
  // A file that is not a tar archive is refused as well.
  EXPECT_THROW(install_archive(Installation{root}, t.path / "garbage.tar.gz"), std::runtime_error);
  std::ifstream in(root / kInstallMarker);
  std::string tag;
  in >> tag;
  // Both refusals leave the installed marker at "old" and leave no ".velkamo." staging or backup
  // folder behind.
  EXPECT_EQ(tag, "old");
  for (auto& e : fs::directory_iterator(t.path)) EXPECT_EQ(e.path().filename().string().find(".velkamo."), std::string::npos);
}
