#pragma once
// File work on a path below a root folder, done through descriptors: every
// folder on the way is opened relative to the one before it without following
// links, so a folder swapped for a link after the scope check cannot lead the
// operation out of the root. The check and the use are the same walk.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velkamo::shell {

struct BeneathPath {
  std::filesystem::path root;  // absolute, resolved
  std::filesystem::path rel;   // below root: no root name, no "..", may be empty (the root itself)
  std::filesystem::path full() const { return rel.empty() ? root : root / rel; }
};

// `path` split against `root` when it lies at or below it (both resolved).
std::optional<BeneathPath> beneath(const std::filesystem::path& root, const std::filesystem::path& path);

namespace beneath_ops {

// Each returns an error text on failure.

// Temporary file beside the target, fsync, rename. Missing folders are made
// (owner-only); when the write fails the folders it made are removed again.
std::optional<std::string> write_atomic(const BeneathPath& p, std::string_view data);
// Regular files only, so a FIFO or device never blocks the caller.
std::optional<std::string> read_all(const BeneathPath& p, std::string& out);
// A descriptor for `flags` (O_NOFOLLOW and O_CLOEXEC added) on a regular file, or -1 and `error`.
int open_file(const BeneathPath& p, int flags, std::string& error);
bool exists(const BeneathPath& p);
std::optional<std::string> make_dirs(const BeneathPath& p, bool recursive);
std::optional<std::string> remove(const BeneathPath& p, bool recursive);

}  // namespace beneath_ops

// Removes temporary files of atomic writes ("<name>.tmp-<pid>-...") that a
// process which is no longer running left in `dir` and its sub-folders (down
// to `depth` levels). Gives the number removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir, int depth);

}  // namespace velkamo::shell
