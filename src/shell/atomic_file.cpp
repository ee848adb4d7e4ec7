/*
 * File helpers on plain POSIX calls that report a failure as an error text instead of throwing.
 * Both writers start with write_temp, which creates a uniquely named owner-only temporary beside
 * the target and writes and fsyncs it. write_file_atomic then renames it over the target, while
 * write_file_exclusive hard-links it so that an existing target is kept; both then fsync the
 * containing folder. The readers share read_rest and differ in their checks. read_file refuses
 * folders, read_private_file refuses links, non-regular files and other users' files and tightens
 * permissions, and read_file_tail seeks to the tail first.
 */
#include "shell/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace velkamo::shell {
namespace {

std::optional<std::string> make_parent(const std::filesystem::path& path) {
  return create_private_dirs(path.parent_path());
}

// Writes a uniquely named temporary file beside `path`; returns its name.
std::optional<std::string> write_temp(const std::filesystem::path& path, std::string_view data,
                                      std::filesystem::path& tmp) {
  if (auto err = make_parent(path)) return err;
  // One generator per thread, seeded once, so threads never share its state; the name joins the
  // process id and a random number.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    tmp = path;
    tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rng());
    // O_EXCL makes the open fail when the name exists in any form, so a collision retries with a
    // new name, up to 16 times.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      // Errors name the target path, not the temporary name.
      return std::string("cannot write ") + path.string() + ": " + std::strerror(errno);
    }
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        // errno is saved before close and unlink can overwrite it.
        std::string err = std::strerror(errno);
        ::close(fd);
        ::unlink(tmp.c_str());
        return "cannot write " + path.string() + ": " + err;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename or link makes it visible under the target name.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
      std::string err = std::strerror(errno);
      ::unlink(tmp.c_str());
      return "cannot write " + path.string() + ": " + err;
    }
    return std::nullopt;
  }
  return "cannot create a temporary file beside " + path.string();
}

void sync_dir(const std::filesystem::path& path) {
  // A path with no folder part is synced through ".".
  int dfd = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open or sync the folder is not reported; the file is already in place.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

std::optional<std::string> write_file_atomic(const std::filesystem::path& path, std::string_view data) {
  std::filesystem::path tmp;
  if (auto err = write_temp(path, data, tmp)) return err;
  // The temporary is in the target's folder, so rename replaces the target in one step.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string err = std::strerror(errno);
    ::unlink(tmp.c_str());
    return "cannot replace " + path.string() + ": " + err;
  }
  sync_dir(path);
  return std::nullopt;
}

std::optional<std::string> write_file_exclusive(const std::filesystem::path& path, std::string_view data) {
  std::filesystem::path tmp;
  if (auto err = write_temp(path, data, tmp)) return err;
  // link() fails when the target exists, so a file that appeared meanwhile wins.
  if (::link(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    // Callers can compare against the exact text "exists".
    if (e == EEXIST) return std::string("exists");
    return "cannot create " + path.string() + ": " + std::strerror(e);
  }
  ::unlink(tmp.c_str());
  sync_dir(path);
  return std::nullopt;
}

std::optional<std::string> create_private_dirs(const std::filesystem::path& dir) {
  // A path with no parent, such as a bare file name, needs no folder.
  if (dir.empty()) return std::nullopt;
  std::error_code ec;
  // An existing folder is accepted here with its mode unchanged.
  if (std::filesystem::is_directory(dir, ec)) return std::nullopt;
  // Our folders hold personal data: owner-only.
  std::filesystem::path p;
  // Builds the path one part at a time: "/a/b" tries "/", "/a", "/a/b", each with mode 0700, and
  // ignores EEXIST.
  for (auto& part : dir) {
    p /= part;
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST)
      return "cannot create folder " + p.string() + ": " + std::strerror(errno);
  }
  // Something else (a file) may sit where a folder belongs.
  if (!std::filesystem::is_directory(dir, ec)) return "cannot create folder " + dir.string() + ": " + std::strerror(EEXIST);
  return std::nullopt;
}

namespace {

// Appends what is left of `fd` to `out`; on a failure `out` is emptied and the
// reason returned.
std::optional<std::string> read_rest(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // End of file; on a read error anything appended before, even before this call, is cleared.
    if (n == 0) return std::nullopt;
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string err = std::strerror(errno);
      out.clear();
      return err;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& path, std::string& out) {
  // Plain system calls: a stream reading a folder (or any failing read) throws
  // from inside its buffer, which no caller of this function expects.
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // open follows links, so a dangling link reports ENOENT.
  if (fd < 0) return std::string(std::strerror(errno));
  struct stat st {};
  // A folder opens read-only without error, so it must be refused here; a failing fstat is not
  // checked and reading goes ahead.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::string(std::strerror(EISDIR));
  }
  auto err = read_rest(fd, out);
  ::close(fd);
  return err;
}

std::optional<std::string> make_private_dir(const std::filesystem::path& dir) {
  if (auto err = create_private_dirs(dir)) return err;
  struct stat st {};
  // lstat does not follow a link, so a link to a folder fails the directory check.
  if (::lstat(dir.c_str(), &st) != 0) return "cannot inspect folder " + dir.string() + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return "folder " + dir.string() + " is not this user's own";
  // Keeps only the owner bits: 0755 becomes 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 0700) != 0)
    return "cannot make folder " + dir.string() + " private: " + std::strerror(errno);
  return std::nullopt;
}

std::optional<std::string> read_private_file(const std::filesystem::path& path, std::string& out) {
  out.clear();
  // O_NOFOLLOW makes a final link fail with ELOOP, and O_NONBLOCK keeps the open from waiting on a
  // FIFO with no writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::string(errno == ELOOP ? "it is a link" : std::strerror(errno));
  struct stat st {};
  std::optional<std::string> err;
  if (::fstat(fd, &st) != 0) err = std::strerror(errno);
  else if (!S_ISREG(st.st_mode)) err = "it is not a plain file";
  else if (st.st_uid != ::geteuid()) err = "it belongs to another user";
  else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0600) != 0)
    err = std::string("others may read it and it cannot be made private: ") + std::strerror(errno);
  if (!err) err = read_rest(fd, out);
  ::close(fd);
  // Any error, including a failed read, leaves `out` empty.
  if (err) out.clear();
  return err;
}

std::optional<std::string> read_file_tail(const std::filesystem::path& path, std::size_t max_bytes,
                                          std::string& out, bool& cut) {
  out.clear();
  cut = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // st is zeroed, so a failed fstat reports its own errno rather than EISDIR.
    std::string err = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno);
    ::close(fd);
    return err;
  }
  // Regular files are read from where the tail starts; anything else whole.
  if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    // A 10000-byte file with max_bytes 4096 is read from offset 5904, and cut is set.
    if (::lseek(fd, st.st_size - static_cast<off_t>(max_bytes), SEEK_SET) < 0) {
      std::string err = std::strerror(errno);
      ::close(fd);
      return err;
    }
    cut = true;
  }
  auto err = read_rest(fd, out);
  ::close(fd);
  if (err) return err;
  // The file may have grown while it was read.
  if (out.size() > max_bytes) {
    // Pipes and files that grew are trimmed here to their last max_bytes bytes.
    out.erase(0, out.size() - max_bytes);
    cut = true;
  }
  return std::nullopt;
}

}  // namespace velkamo::shell
