/*
 * Tests the JSON settings store, the registry that shares store instances, and the exclusive file
 * write. A Store is built on a path, filled with set, written with save and read with load. Both
 * save and load return an error value that is falsy on success. StoreRegistry hands out one shared
 * Store per canonical path, so every thread that opens the same file writes into the same object.
 * save_dirty writes only stores that have unsaved changes. An optional root given to open confines
 * the store to that folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/atomic_file.hpp"
#include "shell/store.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace velkamo;

namespace {
using velkamo::testing::TempDir;
// Reads the whole file in binary mode, so the expected texts below are compared byte for byte,
// newlines included.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
}  // namespace

TEST(StoreFile, TwoSpaceIndentSortedMembersNoFinalNewline) {
  TempDir t;
  // Neither "deep" nor "er" exists yet, so save has to create both parent folders.
  shell::Store s(t.path / "deep" / "er" / "settings.json");
  s.set("app", Json::parse(R"({"theme":"dark","allowPetInteraction":true,"allowAutoStartUp":false,"homeX":null})"));
  // The inner members come out sorted because a Json, not an OrderedJson, was set. The expected
  // text also shows a two-space indent, a kept null and no newline after the closing brace.
  ASSERT_FALSE(s.save());
  EXPECT_EQ(slurp(s.path()),
            "{\n  \"app\": {\n    \"allowAutoStartUp\": false,\n    \"allowPetInteraction\": true,\n"
            "    \"homeX\": null,\n    \"theme\": \"dark\"\n  }\n}");
  // Masking with perms::all drops any special bits, so this checks that the created folder is
  // exactly owner-only (0700).
  EXPECT_EQ(fs::status(t.path / "deep").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(StoreFile, APagesDocumentKeepsItsMemberOrderThroughSaveAndLoad) {
  TempDir t;
  const std::string manifest = R"({"actions":{"idle":{"poster":"i.png","alpha":"i.webm"},"walk":{},"alert":{}},"version":2})";
  shell::Store s(t.path / "auth.json");
  // An OrderedJson keeps its members in parse order. The store also keeps its own top-level keys
  // in the order they were first set.
  s.set("zeta", OrderedJson::parse(manifest));
  s.set("alpha", 1);
  ASSERT_FALSE(s.save());
  shell::Store again(t.path / "auth.json");
  ASSERT_FALSE(again.load());
  // A compact dump equal to the input proves that the nested order of "actions" and its members
  // survived both save and load.
  EXPECT_EQ(again.get("zeta")->dump(), manifest);
  EXPECT_EQ(again.keys(), (std::vector<std::string>{"zeta", "alpha"}));
  // A key set again keeps its place; a removed one comes back at the end.
  again.set("zeta", OrderedJson::parse(R"({"b":1,"a":2})"));
  again.remove("alpha");
  again.set("alpha", 2);
  EXPECT_EQ(again.entries().dump(), R"({"zeta":{"b":1,"a":2},"alpha":2})");
}

TEST(StoreFile, LoadSkipsByteOrderMarkAndRejectsNonObjects) {
  TempDir t;
  std::ofstream(t.path / "a.json") << "\xEF\xBB\xBF{\"app\": [1]}";
  std::ofstream(t.path / "b.json") << "[1,2]";
  std::ofstream(t.path / "c.json") << "{broken";
  shell::Store a(t.path / "a.json"), b(t.path / "b.json"), c(t.path / "c.json"), d(t.path / "none.json");
  // The byte order mark is skipped, so the object after it parses and load reports no error.
  EXPECT_FALSE(a.load());
  EXPECT_EQ(a.get("app"), OrderedJson::parse("[1]"));
  // A top-level array is valid JSON but not an object, so load reports an error, just as it does
  // for the broken text below.
  EXPECT_TRUE(b.load());
  EXPECT_TRUE(c.load());
  // A missing file is not an error: the store simply stays empty.
  EXPECT_FALSE(d.load());
  EXPECT_EQ(d.size(), 0u);
}

TEST(StoreRegistry, OneStorePerCanonicalPath) {
  TempDir t;
  fs::create_directories(t.path / "x");
  fs::create_symlink(t.path / "x", t.path / "link");
  shell::StoreRegistry reg;
  auto a = reg.open(t.path / "x" / "s.json");
  // The ".." is resolved before lookup, so this gets the same shared pointer as a.
  auto b = reg.open(t.path / "x" / ".." / "x" / "s.json");
  // The symlink is resolved too, so a link to the folder still maps to the one store.
  auto c = reg.open(t.path / "link" / "s.json");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
}

TEST(StoreRegistry, ConcurrentWritersOfDifferentKeysAllLand) {
  TempDir t;
  shell::StoreRegistry reg;
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&, k] {
      // Every thread gets the same Store for the shared path, so each save writes every thread's
      // latest key, not only its own.
      auto s = reg.open(t.path / "shared.json");
      for (int i = 0; i < 20; ++i) {
        s->set("k" + std::to_string(k), i);
        ASSERT_FALSE(s->save());
      }
    });
  for (auto& th : threads) th.join();
  Json on_disk = Json::parse(slurp(t.path / "shared.json"));
  // 19 is the last value each thread set, so none of the eight keys was lost to another thread's
  // save.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(on_disk["k" + std::to_string(k)], 19);
}

TEST(StoreRegistry, ExitWritesOnlyStoresWithUnsavedChanges) {
  TempDir t;
  shell::StoreRegistry reg;
  std::ofstream(t.path / "clean.json") << "{\"a\": 1}";
  auto clean = reg.open(t.path / "clean.json");
  auto dirty = reg.open(t.path / "dirty.json");
  dirty->set("b", 2);
  reg.save_dirty();
  // The original one-line formatting is still there, which shows the clean store was not
  // rewritten.
  EXPECT_EQ(slurp(t.path / "clean.json"), "{\"a\": 1}");
  EXPECT_EQ(slurp(t.path / "dirty.json"), "{\n  \"b\": 2\n}");
}

TEST(AtomicFile, ExclusiveWriteNeverReplacesAnExistingFile) {
  TempDir t;
  std::ofstream(t.path / "there") << "old";
  // An existing file makes the write fail with the error text "exists" and leaves the old contents
  // alone.
  EXPECT_EQ(shell::write_file_exclusive(t.path / "there", "new"), "exists");
  EXPECT_EQ(slurp(t.path / "there"), "old");
  EXPECT_FALSE(shell::write_file_exclusive(t.path / "fresh", "new"));
  EXPECT_EQ(slurp(t.path / "fresh"), "new");
  // No leftover ".tmp-" file remains from either the refused or the successful write.
  for (auto& e : fs::directory_iterator(t.path))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos);
}

TEST(StoreRegistry, AFolderSwappedForALinkOutOfTheRootIsRefused) {
  TempDir t;
  const fs::path root = t.path / "data";
  const fs::path outside = t.path / "outside";
  fs::create_directories(root);
  fs::create_directories(outside);
  // The page's folder is a link out of the data folder when the store is opened.
  fs::create_directory_symlink(outside, root / "sub");
  shell::StoreRegistry reg;
  std::optional<std::string> err;
  // The link is resolved before the check, so the real target lies outside root and open returns
  // null with a "forbidden path" error.
  EXPECT_EQ(reg.open(root / "sub" / "s.json", &err, root), nullptr);
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("forbidden path"), std::string::npos);

  // A store already open for the outside file (no root) is not handed out for
  // a confined open either, and nothing is written outside.
  auto plain = reg.open(outside / "t.json", nullptr, std::nullopt);
  ASSERT_TRUE(plain);
  // Even though a store for the outside path is already cached, a confined open is still refused.
  EXPECT_EQ(reg.open(root / "sub" / "t.json", &err, root), nullptr);
  EXPECT_TRUE(fs::is_empty(outside));
}
