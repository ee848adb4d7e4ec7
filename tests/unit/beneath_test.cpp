/*
 * Tests the scoped file operations, each of which takes a root folder plus a relative path. The
 * checks cover normal work inside the root, refusal of links, fifos and devices, a racing folder
 * swap, and cleanup after failed deep writes. Each test builds a fresh temporary tree, and Scope
 * pairs an "in" root with an "out" sibling whose emptiness shows nothing escaped. The operations
 * report failure as an optional error text, so ASSERT_FALSE means success. The file also covers
 * removal of temporary files left by exited processes and the per-window cap on owned handles in
 * the resource table.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "shell/beneath.hpp"
#include "shell/resources.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace velkamo;
using namespace velkamo::shell;
using velkamo::testing::slurp;
using velkamo::testing::spit;
using velkamo::testing::TempDir;

namespace {

// A scope folder "in" with a sibling "out" that nothing may reach.
struct Scope {
  // Declared first because in and out are built from its path, and members initialise in
  // declaration order.
  TempDir t;
  fs::path in = t.path / "in";
  fs::path out = t.path / "out";
  // Only "in/d" is made, so every deeper folder a test relies on must come from the operation
  // itself.
  Scope() {
    fs::create_directories(in / "d");
    fs::create_directories(out);
  }
  // Builds the root-plus-relative pair the operations take; for example, at("d/x") names in/d/x.
  BeneathPath at(const fs::path& rel) const { return {in, rel}; }
  bool out_empty() const { return fs::is_empty(out); }
};

}  // namespace

// beneath splits by whole components: "/a/bc" shares the text "/a/b" but not the component, so it
// is refused, and the root itself gives an empty rel.
TEST(Beneath, SplitsOnlyPathsAtOrBelowTheRoot) {
  EXPECT_EQ(beneath("/a/b", "/a/b/c/d")->rel, fs::path("c/d"));
  EXPECT_EQ(beneath("/a/b", "/a/b")->rel, fs::path());
  EXPECT_FALSE(beneath("/a/b", "/a/bc"));
  EXPECT_FALSE(beneath("/a/b", "/a"));
  EXPECT_FALSE(beneath("/a/b", "/x/y"));
}

TEST(Beneath, OperationsWorkInsideTheRoot) {
  Scope s;
  // write_atomic makes the missing folders e and f itself, and the check below expects them with
  // mode 0700 only.
  ASSERT_FALSE(beneath_ops::write_atomic(s.at("d/e/f/file.txt"), "hello"));
  EXPECT_EQ(slurp(s.in / "d/e/f/file.txt"), "hello");
  EXPECT_EQ(fs::status(s.in / "d/e").permissions() & fs::perms::all, fs::perms::owner_all);
  std::string text;
  ASSERT_FALSE(beneath_ops::read_all(s.at("d/e/f/file.txt"), text));
  EXPECT_EQ(text, "hello");
  EXPECT_TRUE(beneath_ops::exists(s.at("d/e/f/file.txt")));
  EXPECT_FALSE(beneath_ops::exists(s.at("d/e/nope")));
  // With the second argument false, make_dirs fails on an existing folder; with true it accepts an
  // existing one and makes missing parents, as d/y/z shows.
  EXPECT_TRUE(beneath_ops::make_dirs(s.at("d/x"), false) == std::nullopt);
  EXPECT_TRUE(beneath_ops::make_dirs(s.at("d/x"), false).has_value());  // exists already
  EXPECT_FALSE(beneath_ops::make_dirs(s.at("d/x"), true));
  EXPECT_FALSE(beneath_ops::make_dirs(s.at("d/y/z"), true));
  EXPECT_TRUE(fs::is_directory(s.in / "d/y/z"));
  // Non-recursive removal of a non-empty folder gives an error, and the recursive call that
  // follows clears it.
  EXPECT_NE(beneath_ops::remove(s.at("d/e"), false), std::nullopt);  // not empty
  EXPECT_FALSE(beneath_ops::remove(s.at("d/e"), true));
  EXPECT_FALSE(fs::exists(s.in / "d/e"));
  // The error text is the failing path followed by the system's message, so a missing target is
  // reported rather than ignored.
  EXPECT_EQ(*beneath_ops::remove(s.at("d/missing"), false),
            "failed to remove path " + (s.in / "d/missing").string() + ": No such file or directory");
  // Nothing of the writes is left behind as a temporary file.
  for (auto& e : fs::recursive_directory_iterator(s.in))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST(Beneath, ALinkOnThePathNeverLeadsOutside) {
  Scope s;
  // "link" is a folder link from inside the root to the outside sibling, so any operation that
  // followed it would reach out.
  fs::create_symlink(s.out, s.in / "link");
  spit(s.out / "secret", "secret");
  std::string text;
  auto err = beneath_ops::write_atomic(s.at("link/file"), "x");
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("the path leads through a link"), std::string::npos) << *err;
  EXPECT_TRUE(beneath_ops::read_all(s.at("link/secret"), text).has_value());
  EXPECT_TRUE(beneath_ops::make_dirs(s.at("link/sub"), true).has_value());
  EXPECT_TRUE(beneath_ops::remove(s.at("link/secret"), false).has_value());
  // exists answers false rather than following the link, even though out/secret is there.
  EXPECT_FALSE(beneath_ops::exists(s.at("link/secret")));
  // A link as the last step is never followed either.
  fs::create_symlink(s.out / "secret", s.in / "d/alias");
  EXPECT_TRUE(beneath_ops::read_all(s.at("d/alias"), text).has_value());
  std::string error;
  // open_file signals refusal with -1 and fills error.
  EXPECT_EQ(beneath_ops::open_file(s.at("d/alias"), O_WRONLY, error), -1);
  // Removing a link removes the link, not what it points at.
  EXPECT_FALSE(beneath_ops::remove(s.at("link"), true));
  EXPECT_EQ(slurp(s.out / "secret"), "secret");
}

TEST(Beneath, SwappingAFolderForALinkDuringWritesLeavesNothingOutside) {
  Scope s;
  std::atomic<bool> stop{false};
  // Each pass moves the real d aside, puts a link to out in its place, then restores d; errors go
  // to ec and are ignored, so the loop keeps racing whatever state it finds.
  std::thread swapper([&] {
    while (!stop) {
      std::error_code ec;
      fs::rename(s.in / "d", s.in / "d.real", ec);
      fs::create_symlink(s.out, s.in / "d", ec);
      fs::remove(s.in / "d", ec);
      fs::rename(s.in / "d.real", s.in / "d", ec);
    }
  });
  // Results are discarded because calls that land while d is a link must fail. The modulo names
  // reuse seven files and five folders, so writes replace files and make_dirs meets existing
  // folders.
  for (int i = 0; i < 3000; ++i) {
    (void)beneath_ops::write_atomic(s.at("d/f" + std::to_string(i % 7)), "x");
    (void)beneath_ops::make_dirs(s.at("d/sub" + std::to_string(i % 5)), true);
  }
  stop = true;
  swapper.join();
  // Anything written or made through the link would land in out, so an empty out covers both kinds
  // of call.
  EXPECT_TRUE(s.out_empty());
}

TEST(Beneath, FifosAndDevicesAreRefusedWithoutBlocking) {
  Scope s;
  // The fifo has no writer, so a plain blocking open for reading would hang; read_all must see it
  // is not a regular file without waiting.
  ASSERT_EQ(::mkfifo((s.in / "d/pipe").c_str(), 0600), 0);
  std::string text, error;
  auto start = std::chrono::steady_clock::now();
  auto err = beneath_ops::read_all(s.at("d/pipe"), text);
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("not a regular file"), std::string::npos);
  // open_file refuses the fifo the same way, returning -1.
  EXPECT_EQ(beneath_ops::open_file(s.at("d/pipe"), O_RDONLY, error), -1);
  // A blocking open would wait for a writer for good; a busy machine takes a moment.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(Beneath, AFailedDeepWriteRemovesTheFoldersItMade) {
  Scope s;
  fs::path rel = "d";
  // rel becomes d/level0/…/level19, twenty folders that do not exist yet.
  for (int i = 0; i < 20; ++i) rel /= "level" + std::to_string(i);
  // A name longer than any file system takes fails after the folders exist.
  auto err = beneath_ops::write_atomic(s.at(rel / std::string(300, 'n')), "x");
  ASSERT_TRUE(err);
  // level0 is the first folder the write made, so its absence shows the whole chain was undone
  // after the final name failed.
  EXPECT_FALSE(fs::exists(s.in / "d/level0"));
  // A folder name that is too long stops the walk part way; what it made goes.
  err = beneath_ops::write_atomic(s.at(fs::path("d/new1/new2") / std::string(300, 'n') / "file"), "x");
  ASSERT_TRUE(err);
  EXPECT_FALSE(fs::exists(s.in / "d/new1"));
  // Folders that were there before stay.
  fs::create_directories(s.in / "d/old");
  // old existed before this write, so only new, which this write made, is expected to go when the
  // too-long name fails.
  ASSERT_TRUE(beneath_ops::write_atomic(s.at(fs::path("d/old/new") / std::string(300, 'n')), "x"));
  EXPECT_FALSE(fs::exists(s.in / "d/old/new"));
  EXPECT_TRUE(fs::exists(s.in / "d/old"));
  for (auto& e : fs::recursive_directory_iterator(s.in))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST(StaleTempFiles, OnlyFilesOfProcessesThatAreGoneAreRemoved) {
  TempDir t;
  // The child exits at once and waitpid reaps it, so its pid names a process that is gone, and
  // files carrying that pid are the stale ones.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  std::string g = std::to_string(gone), me = std::to_string(::getpid());
  spit(t.path / ("settings.json.tmp-" + g + "-123"), "x");
  spit(t.path / ("diag-last-crash.json.tmp-" + g + "-signal"), "x");
  spit(t.path / "sub/deeper" / ("store.json.tmp-" + g + "-9"), "x");
  spit(t.path / ("settings.json.tmp-" + me + "-5"), "mine");
  spit(t.path / "settings.json", "{}");
  spit(t.path / "notes.tmp-later", "x");
  spit(t.path / ".tmp-1-1", "x");
  // Three files carry the gone pid, one of them two folders down, and the count includes all
  // three. The file with this process's pid stays, as do the plain settings file and the two names
  // that lack a file part or a pid.
  EXPECT_EQ(remove_stale_temp_files(t.path, 3), 3u);
  EXPECT_TRUE(fs::exists(t.path / ("settings.json.tmp-" + me + "-5")));
  EXPECT_TRUE(fs::exists(t.path / "settings.json"));
  EXPECT_TRUE(fs::exists(t.path / "notes.tmp-later"));
  EXPECT_TRUE(fs::exists(t.path / ".tmp-1-1"));
  EXPECT_FALSE(fs::exists(t.path / "sub/deeper" / ("store.json.tmp-" + g + "-9")));
}

TEST(Resources, OwnedHandlesAreCappedPerWindowAndClosedTogether) {
  // Counted adds one to a shared counter on each close, so the test can tell how many handles the
  // table closed.
  struct Counted : Resource {
    explicit Counted(int& n) : closed(n) {}
    void close() override { ++closed; }
    int& closed;
  };
  ResourceTable table;
  int closed = 0;
  // add_owned ties a handle to a window label under a cap of 3, so a fourth "main" handle is
  // refused while "setting" still has room.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(table.add_owned(std::make_shared<Counted>(closed), "main", 3));
  EXPECT_FALSE(table.add_owned(std::make_shared<Counted>(closed), "main", 3));
  auto other = table.add_owned(std::make_shared<Counted>(closed), "setting", 3);
  ASSERT_TRUE(other);
  // add registers a handle with no owner, which close_owned never reaches.
  auto shared = table.add(std::make_shared<Counted>(closed));
  // close_owned returns the number it closed, here the three "main" handles, and leaves the
  // "setting" and unowned handles retrievable.
  EXPECT_EQ(table.close_owned("main"), 3u);
  EXPECT_EQ(closed, 3);
  EXPECT_TRUE(table.get<Counted>(*other));
  EXPECT_TRUE(table.get<Counted>(shared));
  // Room again once closed.
  EXPECT_TRUE(table.add_owned(std::make_shared<Counted>(closed), "main", 3));
  // Once close(*other) succeeds, the "setting" label holds nothing, so close_owned finds zero.
  EXPECT_TRUE(table.close(*other));
  EXPECT_EQ(table.close_owned("setting"), 0u);
}

TEST(Beneath, AMissingScopeFolderIsMadeForWritesOnly) {
  TempDir t;
  BeneathPath p{t.path / "scope", "sub/file"};
  std::string text;
  // Reading never creates the scope folder, and make_dirs without parents doesn't either.
  EXPECT_TRUE(beneath_ops::read_all(p, text).has_value());
  EXPECT_FALSE(fs::exists(t.path / "scope"));
  EXPECT_TRUE(beneath_ops::make_dirs({t.path / "scope", "sub"}, false).has_value());
  EXPECT_FALSE(fs::exists(t.path / "scope"));
  // With parents true, the scope folder itself is made, with mode 0700.
  ASSERT_FALSE(beneath_ops::make_dirs({t.path / "scope", "sub"}, true));
  EXPECT_EQ(fs::status(t.path / "scope").permissions() & fs::perms::all, fs::perms::owner_all);
  fs::remove_all(t.path / "scope");
  // Once the whole scope tree is gone, write_atomic remakes the scope and sub folders before
  // writing.
  ASSERT_FALSE(beneath_ops::write_atomic(p, "x"));
  EXPECT_EQ(slurp(t.path / "scope/sub/file"), "x");
}
