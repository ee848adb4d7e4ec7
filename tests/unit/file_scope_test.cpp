/*
 * Tests the path scope that decides which files may be reached, the asset replies built on it, the
 * autostart entry text and the base64 helpers. Folders builds a temporary tree for each test, with
 * two allowed folders, a neighbour whose name starts like an allowed one, and links that lead out
 * of or stay inside the allowed folders. PathScope is built from patterns and ScopeDirs, and admit
 * returns either the resolved absolute path or nothing. serve_asset takes a path, an optional
 * Range value and the scope, and answers with status, MIME type, headers and body.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/asset_protocol.hpp"
#include "shell/facilities.hpp"
#include "shell/facility_args.hpp"
#include "shell/scope.hpp"

namespace fs = std::filesystem;
using namespace velkamo;
using namespace velkamo::shell;

namespace {

// A user's configuration base with the application configuration folder, the
// data folder, a neighbour folder and a file outside all of them.
struct Folders {
  // The process id and this object's address keep the folder name apart between concurrent test
  // processes and between Folders objects alive at once.
  fs::path root = fs::temp_directory_path() / ("velkamo-scope-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  fs::path base = root / "appdata";
  fs::path app_config = base / "com.velkamo.desktop";
  fs::path data = base / "Velkamo";
  Folders() {
    fs::create_directories(app_config / "sprite-cache");
    fs::create_directories(data / "cards");
    // A sibling whose name begins with the data folder's name; its paths must be refused, so
    // patterns match whole path components, not string prefixes.
    fs::create_directories(base / "VelkamoEvil");
    write(root / "secret.txt", "secret");
    write(base / "other.json", "{}");
    write(app_config / "sprite-cache" / "abc.webm", "webm");
    // A link from inside the configuration folder to the root, so paths through it look inside but
    // resolve outside.
    fs::create_symlink(root, app_config / "escape");
    // Named like an image in the data folder but pointing at the file outside every allowed
    // folder.
    fs::create_symlink(root / "secret.txt", data / "cards" / "innocent.png");
    // Points from one allowed folder into the other, so it must be admitted and resolve to its
    // target.
    fs::create_symlink(app_config / "sprite-cache" / "abc.webm", data / "cards" / "alias.webm");
  }
  ~Folders() { fs::remove_all(root); }
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  // As the cases below bear out, the first entry is what $APPCONFIG expands to and the second is
  // what $CONFIG expands to.
  ScopeDirs dirs() const { return {app_config, base}; }
  AccessScope scope() const {
    return {{Json{{"path", "$APPCONFIG"}}, Json{{"path", "$APPCONFIG/**"}}, Json{{"path", "$CONFIG/Velkamo"}},
             Json{{"path", "$CONFIG/Velkamo/**"}}},
            {}};
  }
};

}  // namespace

TEST(FileScope, PathTable) {
  Folders f;
  PathScope scope(f.scope(), f.dirs());
  const std::string ac = f.app_config.string(), data = f.data.string(), base = f.base.string();
  struct Case {
    std::string path;
    bool admitted;
  };
  // Paths are judged after resolving ".", ".." and links: ac + "/sprite-cache/.." resolves to ac
  // and is admitted, while ac + "/.." resolves to the base and is refused. A file that does not
  // exist yet is admitted when its resolved place is inside.
  const Case cases[] = {
      {ac + "/sprite-cache/abc.webm", true},
      {ac + "/sprite-cache/not-yet-there/x.mp4", true},
      {data + "/cards/companion-card-2024-05-01.png", true},
      {ac, true},
      {ac + "/", true},
      {data, true},
      {data + "/settings.json", true},
      {ac + "/sprite-cache/../sprite-cache/./abc.webm", true},
      {ac + "/sprite-cache/..", true},
      {data + "/cards/alias.webm", true},  // a link that stays inside
      {base, false},
      {base + "/other.json", false},
      {f.root.string(), false},
      {ac + "/..", false},
      {ac + "/../other.json", false},
      {data + "/cards/../../other.json", false},
      {ac + "/sprite-cache/../../../secret.txt", false},
      {ac + "/escape/secret.txt", false},
      {ac + "/escape", false},
      {data + "/cards/innocent.png", false},
      {base + "/VelkamoEvil/x", false},
      {base + "/Velkamo2", false},
      {base + "/com.velkamo.desktop.old/x", false},
      {"/etc/passwd", false},
      {"sprite-cache/abc.webm", false},  // relative to the working folder
      {"", false},
  };
  for (const Case& c : cases) {
    auto got = scope.admit(c.path);
    // Every admitted path comes back absolute, so callers can use the returned path instead of the
    // text they passed in.
    EXPECT_EQ(got.has_value(), c.admitted) << c.path;
    if (got) {
      EXPECT_TRUE(got->is_absolute());
    }
  }
  EXPECT_EQ(forbidden_path(base + "/other.json"), "forbidden path: " + base + "/other.json");
}

TEST(FileScope, ResolvedPathIsWhatGetsUsed) {
  Folders f;
  PathScope scope(f.scope(), f.dirs());
  auto got = scope.admit(f.data.string() + "/cards/alias.webm");
  ASSERT_TRUE(got);
  // The link's target is returned, not the link, so a file opened with the result is the one the
  // check was made on.
  EXPECT_EQ(*got, fs::canonical(f.app_config / "sprite-cache" / "abc.webm"));
  got = scope.admit(f.app_config.string() + "/sprite-cache/./new/../x.png");
  ASSERT_TRUE(got);
  // Parts that do not exist are still resolved: "./new/.." cancels out although new is missing,
  // and the result is under the folder's canonical form.
  EXPECT_EQ(*got, fs::canonical(f.app_config) / "sprite-cache" / "x.png");
}

TEST(FileScope, BaseFolderReachedThroughALink) {
  Folders f;
  fs::path link = f.root / "linked-appdata";
  fs::create_symlink(f.base, link);
  // The folders are given through a link to the base, yet paths written through the link and paths
  // to the real folder are both admitted, so comparison is done on resolved paths.
  ScopeDirs dirs{link / "com.velkamo.desktop", link};
  PathScope scope(f.scope(), dirs);
  EXPECT_TRUE(scope.admit((link / "Velkamo" / "cards" / "x.png").string()));
  EXPECT_TRUE(scope.admit((f.data / "cards" / "x.png").string()));
  EXPECT_FALSE(scope.admit((link / "other.json").string()));
}

TEST(FileScope, PatternForms) {
  Folders f;
  auto admits = [&](std::vector<std::string> patterns, const fs::path& p) {
    return PathScope(patterns, f.dirs()).admit(p.string()).has_value();
  };
  // A single * matches one component: it admits a file directly in the folder but not one a level
  // down, and neither * nor ** matches the folder itself.
  EXPECT_TRUE(admits({"$APPCONFIG/*"}, f.app_config / "a.png"));
  EXPECT_FALSE(admits({"$APPCONFIG/*"}, f.app_config / "sprite-cache" / "a.png"));
  EXPECT_FALSE(admits({"$APPCONFIG/*"}, f.app_config));
  EXPECT_FALSE(admits({"$APPCONFIG/**"}, f.app_config));
  EXPECT_TRUE(admits({"$APPCONFIG/sprite-cache/*.webm"}, f.app_config / "sprite-cache" / "abc.webm"));
  EXPECT_FALSE(admits({"$APPCONFIG/sprite-cache/*.webm"}, f.app_config / "sprite-cache" / "abc.mp4"));
  // Anything that is not one of our folders admits nothing.
  EXPECT_FALSE(admits({"**"}, f.root / "secret.txt"));
  // Unknown variables, a variable name with extra letters, and ".." after a variable are all
  // refused.
  EXPECT_FALSE(admits({"$HOME/**"}, f.root / "secret.txt"));
  EXPECT_FALSE(admits({"$APPCONFIGX/**"}, f.app_config / "a"));
  EXPECT_FALSE(admits({"$APPCONFIG/../**"}, f.base / "other.json"));
  // A denied value wins over an allowed one.
  AccessScope s = f.scope();
  // The deny pattern covers only the cards folder, so a file directly in the data folder stays
  // admitted.
  s.deny.push_back(Json{{"path", "$CONFIG/Velkamo/cards/**"}});
  PathScope with_deny(s, f.dirs());
  EXPECT_FALSE(with_deny.admit((f.data / "cards" / "a.png").string()));
  EXPECT_TRUE(with_deny.admit((f.data / "a.png").string()));
}

TEST(AssetProtocol, ServesFilesRangesAndRefusals) {
  Folders f;
  PathScope scope(std::vector<std::string>{"$APPCONFIG", "$APPCONFIG/**", "$CONFIG/Velkamo", "$CONFIG/Velkamo/**"},
                  f.dirs());
  std::string bytes;
  // 1000 bytes that repeat every 251, so a body taken from the wrong offset fails the comparison.
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i % 251);
  // An upper-case extension still gives video/webm, so the MIME lookup ignores case.
  fs::path clip = f.app_config / "sprite-cache" / "clip.WEBM";
  Folders::write(clip, bytes);

  AssetReply whole = serve_asset({clip.string(), std::nullopt}, scope);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.mime, "video/webm");
  EXPECT_EQ(whole.body, bytes);
  EXPECT_EQ(whole.headers["Accept-Ranges"], "bytes");

  struct Case {
    const char* range;
    int status;
    std::uint64_t first, length;
    const char* content_range;
  };
  const Case cases[] = {
      {"bytes=0-99", 206, 0, 100, "bytes 0-99/1000"},
      {"bytes=990-", 206, 990, 10, "bytes 990-999/1000"},
      {"bytes=-10", 206, 990, 10, "bytes 990-999/1000"},
      {"bytes=-5000", 206, 0, 1000, "bytes 0-999/1000"},
      {"bytes=900-5000", 206, 900, 100, "bytes 900-999/1000"},
      {"bytes=5-9, 20-30", 206, 5, 5, "bytes 5-9/1000"},
      {"bytes=1000-", 416, 0, 0, "bytes */1000"},
      {"bytes=-0", 416, 0, 0, "bytes */1000"},
      {"items=0-5", 200, 0, 1000, nullptr},
      {"bytes=9-5", 200, 0, 1000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    AssetReply r = serve_asset({clip.string(), std::string(c.range)}, scope);
    EXPECT_EQ(r.status, c.status);
    // The body of a 416 reply is not checked.
    if (c.status != 416) {
      EXPECT_EQ(r.body, bytes.substr(c.first, c.length));
    }
    if (c.content_range) {
      EXPECT_EQ(r.headers["Content-Range"], c.content_range);
    } else {
      EXPECT_FALSE(r.headers.count("Content-Range"));
    }
  }

  // Every path that leaves the scope, directly or through a link, gets 403 with an empty body,
  // even where the file exists.
  for (const fs::path& outside : {f.root / "secret.txt", f.base / "other.json", f.data / "cards" / "innocent.png",
                                  f.app_config / "escape" / "secret.txt"}) {
    AssetReply r = serve_asset({outside.string(), std::nullopt}, scope);
    EXPECT_EQ(r.status, 403) << outside;
    EXPECT_TRUE(r.body.empty());
  }
  EXPECT_EQ(serve_asset({(f.data / "missing.png").string(), std::nullopt}, scope).status, 404);
  // A folder inside the scope is admitted but is not a file, so it answers 404 like a missing
  // file.
  EXPECT_EQ(serve_asset({f.data.string(), std::nullopt}, scope).status, 404);
}

TEST(AssetProtocol, LargeRangesAreCut) {
  Folders f;
  PathScope scope(std::vector<std::string>{"$APPCONFIG/**"}, f.dirs());
  fs::path big = f.app_config / "big.mp4";
  {
    std::ofstream out(big, std::ios::binary);
    // Seeking to one byte before 3 * kMaxRangeBytes and writing one byte makes a file of exactly
    // that size without writing the bytes before it.
    out.seekp(static_cast<std::streamoff>(3 * kMaxRangeBytes) - 1);
    out.put('x');
  }
  AssetReply r = serve_asset({big.string(), std::string("bytes=0-")}, scope);
  EXPECT_EQ(r.status, 206);
  // An open-ended range is cut to kMaxRangeBytes, and Content-Range reports the cut end with the
  // full size.
  EXPECT_EQ(r.body.size(), kMaxRangeBytes);
  EXPECT_EQ(r.headers["Content-Range"],
            "bytes 0-" + std::to_string(kMaxRangeBytes - 1) + "/" + std::to_string(3 * kMaxRangeBytes));
}

TEST(AssetProtocol, ContentTypes) {
  const std::pair<const char*, const char*> table[] = {
      {"/a/b.webm", "video/webm"}, {"/a/b.mp4", "video/mp4"},  {"/a/b.png", "image/png"},
      {"/a/b.webp", "image/webp"}, {"/a/b.jpg", "image/jpeg"}, {"/a/b.JPEG", "image/jpeg"},
      {"/a/b.glb", "model/gltf-binary"}, {"/a/b.ogg", "audio/ogg"}, {"/a/b.mp3", "audio/mpeg"},
      {"/a/b.wav", "audio/wav"},   {"/a/b.json", "application/octet-stream"},
      {"/a.png/b", "application/octet-stream"}};
  for (auto& [path, mime] : table) EXPECT_EQ(asset_mime(path), mime) << path;
}

TEST(Autostart, ExecLineParsesBackToTheArguments) {
  // These paths hold spaces, a double quote, dollar signs, backquotes, a backslash, a percent sign
  // and a tab, each of which must be quoted or escaped in the Exec line.
  const std::string exes[] = {"/usr/bin/velkamo", "/opt/My Apps/velkamo", "/home/a\"b/$HOME/`x`/back\\slash/50%/v",
                              "/tmp/tab\there/v"};
  for (const std::string& exe : exes) {
    SCOPED_TRACE(exe);
    std::string text = autostart_entry("Velkamo", exe, {"--minimized"});
    GKeyFile* kf = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(kf, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr));
    EXPECT_EQ(std::string(g_key_file_get_start_group(kf)), "Desktop Entry");
    gchar* type = g_key_file_get_string(kf, "Desktop Entry", "Type", nullptr);
    EXPECT_STREQ(type, "Application");
    g_free(type);
    gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    ASSERT_TRUE(exec);
    // Field codes: "%%" stands for "%", and no other field code may appear.
    std::string line;
    // Undoes the key-file level doubling of % before the shell-style parse; a % followed by
    // anything else fails the test.
    for (const char* p = exec; *p; ++p) {
      if (*p == '%') {
        ASSERT_EQ(p[1], '%');
        ++p;
      }
      line += *p;
    }
    g_free(exec);
    g_key_file_free(kf);
    gchar** argv = nullptr;
    // g_shell_parse_argv applies shell quoting rules, so getting back exactly the executable and
    // --minimized shows that the quoting round-trips.
    ASSERT_TRUE(g_shell_parse_argv(line.c_str(), nullptr, &argv, nullptr)) << line;
    ASSERT_TRUE(argv[0] && argv[1]);
    EXPECT_EQ(std::string(argv[0]), exe);
    EXPECT_EQ(std::string(argv[1]), "--minimized");
    EXPECT_EQ(argv[2], nullptr);
    g_strfreev(argv);
  }
}

TEST(FacilityArgs, Base64RoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // One and two input bytes end in two and one padding characters, the empty string gives empty
  // output, and all 256 byte values reach every character of the alphabet.
  for (const std::string& s : {std::string(), std::string("a"), std::string("ab"), all}) {
    auto back = base64_decode(base64_encode(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
  }
  EXPECT_EQ(base64_encode("Velkamo"), "VmVsa2Ftbw==");
  // Characters outside the alphabet make decoding fail rather than being skipped.
  EXPECT_FALSE(base64_decode("not base64!"));
}
