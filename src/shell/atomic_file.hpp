#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velkamo::shell {

// Writes `data` to `path` so that a crash leaves either the old or the new
// file, never a cut one: temporary file in the same folder, fsync, rename.
// Creates missing folders (mode 0700). Returns an error text on failure.
std::optional<std::string> write_file_atomic(const std::filesystem::path& path, std::string_view data);

// Like write_file_atomic, but never replaces a file that exists (the target
// appearing in the meantime included). Returns "exists" when it was there.
std::optional<std::string> write_file_exclusive(const std::filesystem::path& path, std::string_view data);

// Creates `dir` and every missing folder above it, owner-only (0700).
std::optional<std::string> create_private_dirs(const std::filesystem::path& dir);

// Like create_private_dirs, and a `dir` that exists already is made
// owner-only too; refused when it is not this user's own folder.
std::optional<std::string> make_private_dir(const std::filesystem::path& dir);

// Reads a file that must be this user's alone: a regular file, not a link,
// owned by this user. One that others may read or write is made owner-only
// (0600) first; when that fails, or the file is not ours, nothing is read
// and the reason is given.
std::optional<std::string> read_private_file(const std::filesystem::path& path, std::string& out);

// Reads a whole file. A folder, a dangling link or any read error gives the
// system's error text and leaves `out` empty; it never throws.
std::optional<std::string> read_file(const std::filesystem::path& path, std::string& out);

// Reads the last `max_bytes` bytes of a file (the whole file when shorter);
// `cut` tells whether anything before them was left out.
std::optional<std::string> read_file_tail(const std::filesystem::path& path, std::size_t max_bytes,
                                          std::string& out, bool& cut);

}  // namespace velkamo::shell
