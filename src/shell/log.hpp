#pragma once
#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velkamo::log {

enum class Level { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

const char* level_name(Level level);

// Greatest size of the log file; a record that would take it past this starts a new file.
inline constexpr std::uintmax_t kMaxFileBytes = 40000;

// Greatest size of one record's message; a longer one is cut and says so.
inline constexpr std::size_t kMaxMessageBytes = 4096;

// `text` as it may stand inside one record: CR and LF written as "\\r" and
// "\\n", so a caller cannot forge records, and cut to `limit` bytes on a
// UTF-8 boundary with a note of how much was left out.
std::string one_line(std::string_view text, std::size_t limit = kMaxMessageBytes);

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message\n", UTC; always one line.
std::string format_record(std::int64_t unix_seconds, std::string_view target, Level level,
                          std::string_view message);

// Receives each record after it was written to the file and standard output
// (the shell sends it on to the pages).
using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Attaches the targets. Until this runs every record is dropped.
// Throws std::runtime_error when the folder or file cannot be made.
void init(const std::filesystem::path& file, Sink page_sink);
bool initialised();
void shutdown();
std::filesystem::path file_path();

// Writes one record; secrets in `message` are redacted first (shell/redact.hpp).
void write(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (initialised()) write(Level::Info, target, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (initialised()) write(Level::Error, target, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (initialised()) write(Level::Debug, target, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (initialised()) write(Level::Warn, target, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace velkamo::log
