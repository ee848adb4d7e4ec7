/*
 * Carries out file work below a root folder by walking descriptors. open_dir opens the root, then
 * opens each path component with openat and O_NOFOLLOW, and every operation acts on the final name
 * relative to the last folder reached. Writes go to a temporary file named after the target and
 * the process id, which is synced and then renamed into place. Folders made on the way are
 * recorded by device and inode, so unmake can take them back after a failure.
 * remove_stale_temp_files later deletes temporary files whose owning process is gone.
 */
#include "shell/beneath.hpp"

#include "shell/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

namespace velkamo::shell {
namespace fs = std::filesystem;

namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
  // The owned descriptor, or -1 when empty. Code that hands a descriptor out sets this to -1
  // first, so the destructor does not close it.
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  // Move assignment closes whatever this wrapper held before it takes over the other one. The self
  // check keeps a self move from closing the descriptor it would then keep.
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  explicit operator bool() const { return fd >= 0; }
};

std::string reason(int err) {
  // A link where a folder was: the path changed under us.
  if (err == ELOOP) return "the path leads through a link";
  return std::strerror(err);
}

std::string failure(const char* what, const fs::path& path, int err) {
  return std::string(what) + " " + path.string() + ": " + reason(err);
}

// Splits a relative path into the names to open one by one, dropping empty and "." elements. For
// example, "a/./b/" gives a and b. An empty path gives no names, which callers treat as the root
// itself.
std::vector<std::string> parts_of(const fs::path& rel) {
  std::vector<std::string> out;
  for (auto& part : rel) {
    std::string s = part.string();
    if (!s.empty() && s != ".") out.push_back(s);
  }
  return out;
}

// A folder made during a walk, identified by device and inode as well as by name. This lets it be
// told apart later from anything put in its place.
struct Made {
  std::string name;
  dev_t dev;
  ino_t ino;
};

void unmake(Fd deepest, std::vector<Made>& made);

// Opens the folder `parts[0..n)` below root, one step at a time without
// following links. With `create`, missing folders are made and noted in `made`.
Fd open_dir(const fs::path& root, const std::vector<std::string>& parts, std::size_t n, bool create,
            std::vector<Made>* made, int& err) {
  // The root is opened following links, since it is expected to be resolved already; only the
  // steps below it refuse links.
  Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The scope's own folder is ours to make when something goes into it.
  if (!dir && errno == ENOENT && create && !create_private_dirs(root))
    dir = Fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    err = errno;
    return {};
  }
  for (std::size_t i = 0; i < n; ++i) {
    const char* name = parts[i].c_str();
    int next = ::openat(dir.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST here means the folder appeared between the failed open and mkdirat, so the walk
      // goes on and reopens it.
      if (::mkdirat(dir.fd, name, 0700) != 0 && errno != EEXIST) {
        err = errno;
        if (made && !made->empty()) {
          unmake(std::move(dir), *made);
          made->clear();
        }
        return {};
      }
      next = ::openat(dir.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat st {};
      // The folder is noted only if it could be reopened and stat'ed. made keeps walk order,
      // shallowest first.
      if (next >= 0 && made && ::fstat(next, &st) == 0) made->push_back({parts[i], st.st_dev, st.st_ino});
    }
    if (next < 0) {
      err = errno;
      struct stat st {};
      // Whichever of ENOTDIR or ELOOP the open gave, a name that lstat shows to be a link gets
      // ELOOP. That way reason() reports that the path leads through a link.
      if ((err == ENOTDIR || err == ELOOP) && ::fstatat(dir.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode))
        err = ELOOP;
      // Leave nothing behind of a walk that could not finish.
      if (made && !made->empty()) {
        unmake(std::move(dir), *made);
        made->clear();
      }
      return {};
    }
    // Assigning closes the folder just left, so at most two folder descriptors are open at each
    // step.
    dir = Fd(next);
  }
  return dir;
}

// Removes the folders a failed write made, deepest first, climbing by ".."
// from the deepest one; each is removed only while it is still the very
// folder that was made (and empty).
void unmake(Fd deepest, std::vector<Made>& made) {
  // deepest must be the descriptor of made.back() itself. Each step opens ".." of the current
  // folder, checks that the entry's name there still has the recorded device and inode, removes
  // it, then moves up. A missing folder's children are missing too, so the made folders form a
  // chain ending at the deepest. Any failed open, changed identity or non-empty folder stops the
  // climb and leaves the rest in place.
  Fd dir = std::move(deepest);
  for (auto it = made.rbegin(); it != made.rend() && dir; ++it) {
    Fd parent(::openat(dir.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return;
    struct stat st {};
    if (::fstatat(parent.fd, it->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != it->dev ||
        st.st_ino != it->ino)
      return;
    if (::unlinkat(parent.fd, it->name.c_str(), AT_REMOVEDIR) != 0) return;
    dir = std::move(parent);
  }
}

// Writes all of data, retrying after signals and continuing after short writes. Returns the error
// text of the first real failure.
std::optional<std::string> write_fd(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::string(std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

// Deletes name below dirfd depth-first without following links. A file or link is unlinked; a
// folder is opened with O_NOFOLLOW, emptied entry by entry, then removed. Errors in entries do not
// stop the loop: the first one is kept, and the folder itself is then left in place.
std::optional<std::string> remove_tree_at(int dirfd, const char* name, int depth) {
  struct stat st {};
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::string(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(dirfd, name, 0) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
  }
  // Bounds the recursion, and with it the descriptors held open, at 256 levels below the starting
  // name.
  if (depth > 256) return std::string("folders nested too deeply");
  int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return reason(errno);
  // On success fdopendir takes over fd and closedir closes it; fd is closed here only when
  // fdopendir fails.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int e = errno;
    ::close(fd);
    return std::string(std::strerror(e));
  }
  std::optional<std::string> err;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (auto sub = remove_tree_at(::dirfd(d), e->d_name, depth + 1); sub && !err) err = sub;
  }
  ::closedir(d);
  if (err) return err;
  if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

}  // namespace

// Splits lexically without touching the disk, so both paths must already be resolved. For root
// /srv, the path /srv/x/y gives rel x/y, and /srv itself gives an empty rel. /etc gives ../etc and
// /srv/a/../../etc gives a/../../etc; both are rejected by the ".." check.
std::optional<BeneathPath> beneath(const fs::path& root, const fs::path& path) {
  auto rel = path.lexically_relative(root);
  // An empty result for unequal paths means lexically_relative found them unrelated, for example
  // one absolute and one relative.
  if (rel.empty() && path != root) return std::nullopt;
  if (path == root) return BeneathPath{root, {}};
  for (auto& part : rel)
    if (part == "..") return std::nullopt;
  return BeneathPath{root, rel};
}

namespace beneath_ops {

std::optional<std::string> write_atomic(const BeneathPath& p, std::string_view data) {
  const fs::path full = p.full();
  auto parts = parts_of(p.rel);
  // An empty rel names the root folder, which cannot be replaced by a file.
  if (parts.empty()) return failure("failed to write file", full, EISDIR);
  if (full.native().size() >= PATH_MAX) return failure("failed to write file", full, ENAMETOOLONG);
  std::vector<Made> made;
  int err = 0;
  // Opens, and makes if needed, every folder except the last name. On failure open_dir has already
  // removed what it made.
  Fd dir = open_dir(p.root, parts, parts.size() - 1, true, &made, err);
  if (!dir) return failure("failed to write file", full, err);
  const std::string& name = parts.back();
  // One generator per thread, seeded once, so concurrent writers need no lock.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::optional<std::string> result;
  std::string tmp;
  Fd out;
  for (int attempt = 0; attempt < 16 && !out; ++attempt) {
    // The name is shortened to leave room for the ".tmp-<pid>-<random>" suffix. The suffix matches
    // what temp_owner reads, so a file left by a crash is removed by remove_stale_temp_files once
    // this process is gone.
    tmp = name.substr(0, NAME_MAX - 48) + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rng());
    // O_EXCL makes each attempt claim a fresh name. A clash only causes another try, up to 16; any
    // other error ends the loop with errno kept for the report below.
    out = Fd(::openat(dir.fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out && errno != EEXIST) break;
  }
  if (!out) {
    result = failure("failed to write file", full, errno);
  } else if (auto werr = write_fd(out.fd, data)) {
    result = "failed to write file " + full.string() + ": " + *werr;
  } else if (::fsync(out.fd) != 0) {
    result = failure("failed to write file", full, errno);
  } else {
    // The descriptor is taken out of out before closing, so the destructor does not close it a
    // second time and close's own error can be reported.
    int fd = out.fd;
    out.fd = -1;
    // Renaming within one folder replaces the target in one step. The folder is then synced so the
    // rename is durable; that sync's result is ignored because the new content is already in
    // place.
    if (::close(fd) != 0) result = failure("failed to write file", full, errno);
    else if (::renameat(dir.fd, tmp.c_str(), dir.fd, name.c_str()) != 0)
      result = failure("failed to replace file", full, errno);
    else ::fsync(dir.fd);
  }
  // After a failure the temp file is closed and unlinked, with errors ignored, and the folders in
  // made are taken back. After success they stay, because the new file lives in them.
  if (result) {
    out.reset();
    ::unlinkat(dir.fd, tmp.c_str(), 0);
    if (!made.empty()) unmake(std::move(dir), made);
  }
  return result;
}

// Only the last name may be created, with mode 0600, when flags include O_CREAT; its folders must
// already exist.
int open_file(const BeneathPath& p, int flags, std::string& error) {
  const fs::path full = p.full();
  auto parts = parts_of(p.rel);
  if (parts.empty()) {
    error = failure("failed to open file", full, EISDIR);
    return -1;
  }
  int err = 0;
  Fd dir = open_dir(p.root, parts, parts.size() - 1, false, nullptr, err);
  if (!dir) {
    error = failure("failed to open file", full, err);
    return -1;
  }
  // Non-blocking for the open itself, so a FIFO cannot hold the caller.
  Fd fd(::openat(dir.fd, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!fd) {
    error = failure("failed to open file", full, errno);
    return -1;
  }
  struct stat st {};
  // Rejects folders, FIFOs, devices and sockets through the opened descriptor itself, so the
  // object checked is the one returned.
  if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "failed to open file " + full.string() + ": not a regular file";
    return -1;
  }
  int fl = ::fcntl(fd.fd, F_GETFL);
  // The non-blocking flag is cleared again so reads and writes on the returned file block
  // normally. If F_GETFL fails, the flag stays set.
  if (fl >= 0) ::fcntl(fd.fd, F_SETFL, fl & ~O_NONBLOCK);
  int out = fd.fd;
  fd.fd = -1;
  return out;
}

std::optional<std::string> read_all(const BeneathPath& p, std::string& out) {
  std::string error;
  Fd fd(open_file(p, O_RDONLY, error));
  if (!fd) return error;
  // Cleared only after the open succeeded, so a failed open leaves out untouched.
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure("failed to read file", p.full(), errno);
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

bool exists(const BeneathPath& p) {
  auto parts = parts_of(p.rel);
  if (parts.empty()) {
    struct stat st {};
    // The root is checked with stat, which follows links.
    return ::stat(p.root.c_str(), &st) == 0;
  }
  int err = 0;
  Fd dir = open_dir(p.root, parts, parts.size() - 1, false, nullptr, err);
  // A missing folder, an unreadable folder or a link on the way all read as absent.
  if (!dir) return false;
  struct stat st {};
  // Checked without following, so a dangling link still counts as existing.
  return ::fstatat(dir.fd, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<std::string> make_dirs(const BeneathPath& p, bool recursive) {
  const fs::path full = p.full();
  auto parts = parts_of(p.rel);
  if (parts.empty()) {
    // With recursive, an existing root is accepted without checking what it is.
    if (::mkdir(p.root.c_str(), 0700) != 0 && !(recursive && errno == EEXIST))
      return failure("failed to create directory", full, errno);
    return std::nullopt;
  }
  int err = 0;
  // With recursive, missing parents are made; otherwise every parent must already exist.
  Fd dir = open_dir(p.root, parts, parts.size() - 1, recursive, nullptr, err);
  if (!dir) return failure("failed to create directory", full, err);
  if (::mkdirat(dir.fd, parts.back().c_str(), 0700) != 0) {
    int e = errno;
    struct stat st {};
    bool is_dir = ::fstatat(dir.fd, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    // An existing name passes only when recursive is set and the name is a real folder. A link,
    // checked without following, is still an error.
    if (!(recursive && e == EEXIST && is_dir)) return failure("failed to create directory", full, e);
  }
  return std::nullopt;
}

std::optional<std::string> remove(const BeneathPath& p, bool recursive) {
  const fs::path full = p.full();
  auto parts = parts_of(p.rel);
  if (parts.empty()) {
    // The root itself: open its parent and remove it by name like any other.
    return remove(BeneathPath{p.root.parent_path(), p.root.filename()}, recursive);
  }
  int err = 0;
  Fd dir = open_dir(p.root, parts, parts.size() - 1, false, nullptr, err);
  if (!dir) return failure("failed to remove path", full, err);
  const char* name = parts.back().c_str();
  struct stat st {};
  // The lstat gives a missing name its own error and tells the non-recursive case whether to
  // remove a folder or a file.
  if (::fstatat(dir.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return failure("failed to remove path", full, errno);
  if (recursive) {
    if (auto e = remove_tree_at(dir.fd, name, 0)) return "failed to remove path " + full.string() + ": " + *e;
    return std::nullopt;
  }
  if (::unlinkat(dir.fd, name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
    return failure("failed to remove path", full, errno);
  return std::nullopt;
}

}  // namespace beneath_ops

namespace {

// The pid in "<name>.tmp-<pid>-<anything>", or 0.
pid_t temp_owner(const std::string& name) {
  // rfind takes the last ".tmp-", so the pid is read from the suffix. A name starting with ".tmp-"
  // has no target name and is ignored. For "notes.txt.tmp-4321-77" the result is 4321.
  auto at = name.rfind(".tmp-");
  if (at == std::string::npos || at == 0) return 0;
  std::size_t i = at + 5;
  pid_t pid = 0;
  std::size_t digits = 0;
  // At most ten digits are read; an eleventh leaves i on a digit instead of '-', so the name is
  // rejected.
  while (i < name.size() && name[i] >= '0' && name[i] <= '9' && digits < 10) {
    pid = pid * 10 + (name[i] - '0');
    ++i;
    ++digits;
  }
  if (digits == 0 || i >= name.size() || name[i] != '-') return 0;
  return pid;
}

// Signal 0 only probes. Success or EPERM means some process with that id exists, even one owned by
// another user.
bool running(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

std::size_t remove_stale_temp_files(const fs::path& dir, int depth) {
  std::size_t removed = 0;
  std::error_code ec;
  // An iteration error ends the scan of that folder without a report.
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code sec;
    // Entries are judged by symlink_status, so links are neither followed into nor removed.
    auto status = it->symlink_status(sec);
    if (sec) continue;
    std::string name = it->path().filename().string();
    if (fs::is_directory(status)) {
      // depth counts the remaining levels: 0 scans dir only, and 1 also scans its direct
      // sub-folders.
      if (depth > 0) removed += remove_stale_temp_files(it->path(), depth - 1);
    } else if (fs::is_regular_file(status)) {
      pid_t owner = temp_owner(name);
      // Files of this process are kept, since its own writes may be in progress.
      if (owner != 0 && owner != ::getpid() && !running(owner) && fs::remove(it->path(), sec)) ++removed;
    }
  }
  return removed;
}

}  // namespace velkamo::shell
