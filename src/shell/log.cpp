/*
 * Sends log records to a size-capped file, to standard output and to an optional sink. One
 * process-wide State behind a single mutex holds the open file, its running byte count and the
 * sink. Until init succeeds, write drops every record, and after shutdown it drops them again.
 * Each record is redacted, formatted as one UTC line, appended and flushed. When a record would
 * push the file past kMaxFileBytes, the file is deleted and reopened empty first. The sink is
 * called only after the lock is released.
 */
#include "shell/log.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "shell/redact.hpp"

namespace velkamo::log {
namespace {

// `size` counts the bytes in the file so far, so the cap can be checked without asking the file
// system on every write.
struct State {
  std::mutex mu;
  bool ready = false;
  std::filesystem::path path;
  std::FILE* file = nullptr;
  std::uintmax_t size = 0;
  Sink sink;
};

State& state() {
  static State s;
  return s;
}

// Opens `p` for appending and sets `size` to its current length, or to 0 when that length cannot
// be read.
std::FILE* open_append(const std::filesystem::path& p, std::uintmax_t& size) {
  std::FILE* f = std::fopen(p.c_str(), "ab");
  if (!f) return nullptr;
  std::error_code ec;
  auto s = std::filesystem::file_size(p, ec);
  size = ec ? 0 : s;
  return f;
}

}  // namespace

// CR and LF each take two output bytes. Copying stops before the first character whose output
// would pass `limit`, and text that fits whole is returned unchanged.
std::string one_line(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit) + 32);
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    const char* esc = c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
    std::size_t need = esc ? 2 : 1;
    if (out.size() + need > limit) break;
    if (esc) out += esc;
    else out += c;
  }
  if (i == text.size()) return out;
  // Never leave half a UTF-8 sequence at the cut.
  std::size_t keep = out.size();
  std::size_t lead = keep;
  while (lead > 0 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead > 0) {
    unsigned char c = static_cast<unsigned char>(out[lead - 1]);
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (lead - 1 + len > keep) keep = lead - 1;
  }
  // Walk back in the source by what was dropped from the copy.
  i -= out.size() - keep;
  out.resize(keep);
  // The note comes after the cut, so the result can run past `limit` by the note's length.
  out += fmt::format(" [{} more bytes cut]", text.size() - i);
  return out;
}

const char* level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

// The target is cut at 256 bytes and the message at kMaxMessageBytes.
std::string format_record(std::int64_t unix_seconds, std::string_view target, Level level,
                          std::string_view message) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, one_line(target, 256),
                     level_name(level), one_line(message));
}

// A file already at or past the cap is deleted before opening, so the run starts with an empty
// file. `ready` is set only after every step has succeeded.
void init(const std::filesystem::path& file, Sink page_sink) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) throw std::runtime_error("failed to create log folder " + file.parent_path().string() + ": " + ec.message());
  auto existing = std::filesystem::file_size(file, ec);
  if (!ec && existing >= kMaxFileBytes) std::filesystem::remove(file, ec);
  s.file = open_append(file, s.size);
  if (!s.file) throw std::runtime_error("failed to open log file " + file.string());
  s.path = file;
  s.sink = std::move(page_sink);
  s.ready = true;
}

bool initialised() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  return s.ready;
}

void shutdown() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.ready = false;
  s.sink = nullptr;
}

std::filesystem::path file_path() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  return s.path;
}

// The sink is copied under the lock and called after it, so a sink that calls write again does not
// block on the non-recursive mutex.
void write(Level level, std::string_view target, std::string_view raw_message) {
  auto& s = state();
  Sink sink;
  // Nothing secret is written down, whoever logs it (the pages too).
  const std::string message = shell::redact_secrets(raw_message);
  {
    std::lock_guard lock(s.mu);
    if (!s.ready) return;
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    std::string line = format_record(secs, target, level, message);
    if (s.file) {
      // The file is begun anew rather than split or left past the limit.
      if (s.size > 0 && s.size + line.size() > kMaxFileBytes) {
        std::fclose(s.file);
        std::error_code ec;
        std::filesystem::remove(s.path, ec);
        // If reopening fails, `file` stays null, and later records go only to standard output and
        // the sink.
        s.file = open_append(s.path, s.size);
      }
      if (s.file) {
        std::fwrite(line.data(), 1, line.size(), s.file);
        std::fflush(s.file);
        s.size += line.size();
      }
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    sink = s.sink;
  }
  if (sink) sink(level, target, message);
}

}  // namespace velkamo::log
