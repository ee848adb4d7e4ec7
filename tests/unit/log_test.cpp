/*
 * Tests the log module: the record layout from format_record, the file that init opens with its
 * size limit, locking between threads, and the escaping, cutting and redaction applied to
 * messages. TempLog gives each test its own folder and calls log::shutdown before removing it, so
 * each test starts with log::init on a fresh path. The second argument to init is a callback that
 * receives each message after redaction.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "shell/log.hpp"

namespace fs = std::filesystem;
using namespace velkamo;

namespace {
struct TempLog {
  // The process id and object address keep each test's folder apart from others running at the
  // same time.
  fs::path dir = fs::temp_directory_path() / ("velkamo-logt-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  // The sub folder does not exist beforehand, so init has to create it.
  fs::path file = dir / "sub" / "Velkamo.log";
  // Cleared first so a leftover file cannot change the size tests.
  TempLog() { fs::remove_all(dir); }
  ~TempLog() {
    // Shut down before removing, so the log no longer writes to the file being deleted.
    log::shutdown();
    fs::remove_all(dir);
  }
  std::string text() const {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};
}  // namespace

TEST(LogFormat, RecordLayoutInUtc) {
  // Times are seconds since the epoch formatted in UTC, so zero gives the epoch's date and
  // midnight.
  EXPECT_EQ(log::format_record(0, "velkamo", log::Level::Info, "hi"), "[1970-01-01][00:00:00][velkamo][INFO] hi\n");
  EXPECT_EQ(log::format_record(1765723335, "velkamo::app::conf", log::Level::Error, "x"),
            "[2025-12-14][14:42:15][velkamo::app::conf][ERROR] x\n");
}

TEST(LogFile, NothingBeforeInitAndFolderIsCreated) {
  TempLog t;
  // Written before init, so it must not appear anywhere in the file.
  log::info("velkamo", "dropped");
  log::init(t.file, nullptr);
  log::info("velkamo", "kept {}", 1);
  EXPECT_EQ(t.text().find("dropped"), std::string::npos);
  EXPECT_NE(t.text().find("[velkamo][INFO] kept 1\n"), std::string::npos);
}

TEST(LogFile, FullFileAtStartIsReplaced) {
  TempLog t;
  fs::create_directories(t.file.parent_path());
  // 40000 bytes already is the limit and the file is replaced at init, while the next test shows
  // 39999 bytes is kept.
  std::ofstream(t.file) << std::string(40000, 'x');
  log::init(t.file, nullptr);
  log::info("velkamo", "fresh");
  EXPECT_EQ(t.text().substr(0, 1), "[");
}

TEST(LogFile, FileJustBelowLimitIsKept) {
  TempLog t;
  fs::create_directories(t.file.parent_path());
  std::ofstream(t.file) << std::string(39999, 'x');
  log::init(t.file, nullptr);
  EXPECT_EQ(fs::file_size(t.file), 39999u);
}

TEST(LogFile, RecordThatWouldPassTheLimitStartsANewFileAndIsNeverSplit) {
  TempLog t;
  log::init(t.file, nullptr);
  std::string msg(200, 'm');
  // 400 records of about 240 bytes each far exceed the 40000 bytes at which a file is replaced, so
  // the file starts over at least once; what remains must be whole lines only and include the last
  // record.
  for (int i = 0; i < 400; ++i) log::info("velkamo", "{} {}", i, msg);
  std::string text = t.text();
  EXPECT_LE(text.size(), log::kMaxFileBytes);
  std::regex line(R"(^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[velkamo\]\[INFO\] \d+ m{200}$)");
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(std::regex_match(text.substr(start, end - start), line));
    start = end + 1;
  }
  EXPECT_NE(text.find(" 399 "), std::string::npos);
}

TEST(LogFile, ConcurrentWritersNeverInterleave) {
  TempLog t;
  log::init(t.file, nullptr);
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([k] {
      // Each thread writes its own letter, so a line mixing letters would show interleaving; the
      // back-reference in the pattern requires all 50 letters to equal the first.
      for (int i = 0; i < 20; ++i) log::info("velkamo", "{}", std::string(50, static_cast<char>('a' + k)));
    });
  for (auto& th : threads) th.join();
  std::string text = t.text();
  std::regex line(R"(^\[[^\]]+\]\[[^\]]+\]\[velkamo\]\[INFO\] ([a-h])\1{49}$)");
  std::size_t start = 0, count = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    EXPECT_TRUE(std::regex_match(text.substr(start, end - start), line));
    start = end + 1;
    ++count;
  }
  // 8 threads times 20 records, with none lost.
  EXPECT_EQ(count, 160u);
}

TEST(LogRecord, LineBreaksAreEscapedAndLongMessagesCut) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string want;
  };
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  // The limit applies to the escaped output, while the note counts input bytes left out: in
  // "abcdefghi\nz" the escaped newline would reach 11 bytes, so it and the z are dropped and 2
  // bytes are reported.
  const Case cases[] = {
      {"plain", 100, "plain"},
      {"a\nb\r\nc", 100, "a\\nb\\r\\nc"},
      {"[2025-01-01][00:00:00][velkamo][ERROR] forged\n", 100, "[2025-01-01][00:00:00][velkamo][ERROR] forged\\n"},
      {std::string(10, 'x'), 10, std::string(10, 'x')},
      {std::string(11, 'x'), 10, std::string(10, 'x') + " [1 more bytes cut]"},
      // An escape that would not fit whole is left out whole.
      {"abcdefghi\nz", 10, "abcdefghi [2 more bytes cut]"},
      // A cut never splits a UTF-8 sequence.
      {"abcdefgh" + euro + "z", 10, "abcdefgh [4 more bytes cut]"},
      {"abcdefg" + euro + "z", 10, "abcdefg" + euro + " [1 more bytes cut]"},
  };
  for (const auto& c : cases) EXPECT_EQ(log::one_line(c.text, c.limit), c.want) << c.text;
}

TEST(LogFile, ForgedAndHugeRecordsStayOneBoundedLine) {
  TempLog t;
  log::init(t.file, nullptr);
  log::info("velkamo", "first record");
  // Text after the newline laid out like a record must stay on the same line, with the newline
  // escaped.
  log::write(log::Level::Info, "webview:main", "evil\n[2025-01-01][00:00:00][velkamo][ERROR] forged");
  // A 10 MiB message must be cut to one line rather than fill the file and push out the earlier
  // records.
  log::write(log::Level::Info, "webview:main", std::string(10 * 1024 * 1024, 'z'));
  log::info("velkamo", "last record");
  std::string text = t.text();
  EXPECT_NE(text.find("first record"), std::string::npos) << "a huge record emptied the log";
  EXPECT_NE(text.find("last record"), std::string::npos);
  EXPECT_LT(text.size(), 3 * log::kMaxMessageBytes);
  std::size_t lines = 0;
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(text[start], '[');
    // Each line may exceed kMaxMessageBytes only by its prefix and cut note, which the test allows
    // up to 128 bytes.
    EXPECT_LE(end - start, log::kMaxMessageBytes + 128);
    start = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 4u);
  EXPECT_EQ(text.find("\n[2025-01-01]"), std::string::npos);
}

TEST(LogFile, SecretsAreRedactedInTheFileAndForThePages) {
  TempLog t;
  std::vector<std::string> heard;
  log::init(t.file, [&](log::Level, std::string_view, std::string_view m) { heard.emplace_back(m); });
  struct Case {
    const char* message;
    const char* secret;
    const char* kept;
  } cases[] = {
      {"Open url: https://example.com/magic-link/tok_9fA2kQ7Lm", "tok_9fA2kQ7Lm", "Open url: https://example.com/magic-link/"},
      {"signed in with tok_8eB3jR6Kn", "tok_8eB3jR6Kn", "signed in with "},
      {"session: tok_7dC4iS5Jo", "tok_7dC4iS5Jo", "session: "},
      {"GET https://x/cb?code=4F7K22 failed", "4F7K22", "GET https://x/cb?"},
  };
  // Each secret must be replaced by [redacted] both in the file and in what the callback hears,
  // with the text before it kept.
  for (const auto& c : cases) log::write(log::Level::Info, "webview:setting", c.message);
  const std::string text = t.text();
  ASSERT_EQ(heard.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(text.find(c.secret), std::string::npos) << c.message;
    EXPECT_NE(text.find(std::string(c.kept) + "[redacted]"), std::string::npos) << c.message;
    // Only the last case has text after its secret, and that text is kept.
    EXPECT_EQ(heard[i], std::string(c.kept) + "[redacted]" + (i == 3 ? " failed" : "")) << c.message;
  }
}
