/*
 * Decides an update without the network and then swaps the installation on disk. compare_versions
 * and refuse_url are pure checks that parse_release runs on the update document. find_installation
 * accepts only a folder laid out by a release archive, with bin/, share/ and the marker, whose
 * folder and parent this user may change. install_archive unpacks into a hidden folder beside it,
 * so renames stay on one file system, and exchanges the folders. remove_previous deletes the old
 * folder once a program has started from the new one.
 */
#include "shell/update/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <set>
#include <stdexcept>

#include "shell/environment.hpp"

namespace velkamo::shell::update {
namespace fs = std::filesystem;

namespace {

// Parsed version; each part fits in a long long because the pattern allows at most nine digits.
struct SemVer {
  long long major, minor, patch;
  std::vector<std::string> pre;
};

std::optional<SemVer> parse_semver(const std::string& text) {
  // Groups 1 to 3 are major, minor and patch without leading zeros, group 4 the pre-release; the
  // "+build" part must be well formed but is not captured, so it never affects ordering.
  static const std::regex re(
      R"(^v?(0|[1-9]\d{0,8})\.(0|[1-9]\d{0,8})\.(0|[1-9]\d{0,8})(?:-([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?(?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$)");
  std::smatch m;
  if (!std::regex_match(text, m, re)) return std::nullopt;
  SemVer v{std::stoll(m[1]), std::stoll(m[2]), std::stoll(m[3]), {}};
  if (m[4].matched) {
    std::string pre = m[4];
    size_t start = 0;
    // Splits the pre-release at dots, e.g. "rc.1" gives {"rc", "1"}; when find returns npos,
    // substr takes the rest and the loop ends.
    while (true) {
      auto dot = pre.find('.', start);
      v.pre.push_back(pre.substr(start, dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
  }
  return v;
}

// An empty identifier is not numeric; the version pattern never produces one anyway.
bool numeric(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

int cmp(long long a, long long b) { return a < b ? -1 : a > b ? 1 : 0; }

// A child process with its output discarded; its exit status.
int run(const std::vector<std::string>& args) {
  // Both argv and envp arrays are built before spawning; posix_spawnp searches PATH for args[0],
  // here "tar".
  auto argv = exec_array(args);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Stdout and stderr go to /dev/null, so a failing child is seen only through its exit status.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto env = user_environment();
  auto envp = exec_array(env);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  // Retries the wait when a signal interrupts it, so a child is not left unreaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal counts as failure, -1, like a failed spawn.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string sys_text(int err) { return std::strerror(err); }

}  // namespace

std::optional<int> compare_versions(const std::string& a, const std::string& b) {
  // Returns nothing when either side is not a version, so callers can tell "not comparable" from
  // "equal".
  auto va = parse_semver(a), vb = parse_semver(b);
  if (!va || !vb) return std::nullopt;
  if (int c = cmp(va->major, vb->major)) return c;
  if (int c = cmp(va->minor, vb->minor)) return c;
  if (int c = cmp(va->patch, vb->patch)) return c;
  // A pre-release comes before its release.
  if (va->pre.empty() != vb->pre.empty()) return va->pre.empty() ? 1 : -1;
  // Compares identifiers pairwise: numbers numerically, text bytewise, and a number below any
  // text. E.g. "1.0.0-2" against "1.0.0-10": both numeric, lengths 1 and 2, so -1.
  for (size_t i = 0; i < std::min(va->pre.size(), vb->pre.size()); ++i) {
    const auto &x = va->pre[i], &y = vb->pre[i];
    bool nx = numeric(x), ny = numeric(y);
    if (nx && ny) {
      if (int c = cmp(x.size(), y.size())) return c;  // no leading zeros: longer is larger
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (nx != ny) {
      // A numeric identifier sorts before a textual one, so "1.0.0-1" < "1.0.0-alpha".
      return nx ? -1 : 1;
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // Equal up to the shorter list: more identifiers is later, so "1.0.0-alpha.1" > "1.0.0-alpha".
  return cmp(va->pre.size(), vb->pre.size());
}

std::optional<std::string> refuse_url(const std::string& url) {
  // Group 1 is the scheme, group 2 the host: a bracketed IPv6 literal kept with its brackets, or
  // the text up to '/', '?', '#' or ':'. Any "user@" part and port are skipped.
  static const std::regex re(R"(^([A-Za-z][A-Za-z0-9+.-]*)://(?:[^/?#@]*@)?(\[[^\]]*\]|[^/?#:]*)(?::\d+)?(?:[/?#].*)?$)");
  std::smatch m;
  if (!std::regex_match(url, m, re)) return "the update address is not a valid URL: " + url;
  std::string scheme = m[1], host = m[2];
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host.empty()) return "the update address has no host: " + url;
  if (scheme == "https") return std::nullopt;
  if (scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "[::1]")) return std::nullopt;
  return "updates are fetched over https only: " + url;
}

Release parse_release(const Json& doc) {
  if (!doc.is_object()) throw std::runtime_error("the update service answered something that is not an update document");
  // Missing and null keys count as absent: empty text for optional keys, an error for required
  // ones; any non-string value is an error.
  auto text = [&](const char* key, bool required) -> std::string {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) {
      if (required) throw std::runtime_error(std::string("the update document has no ") + key);
      return {};
    }
    if (!it->is_string()) throw std::runtime_error(std::string("the update document's ") + key + " is not text");
    return it->get<std::string>();
  };
  Release r;
  r.version = text("version", true);
  r.notes = text("notes", false);
  r.date = text("pub_date", false);
  r.url = text("url", true);
  r.signature = text("signature", true);
  auto size = doc.find("size");
  // Size must be a positive integer; it later serves as the exact byte count the download must
  // match.
  if (size == doc.end() || !size->is_number_integer() || size->get<long long>() <= 0)
    throw std::runtime_error("the update document has no archive size");
  r.size = size->get<long long>();
  if (r.size > kMaxArchiveBytes) throw std::runtime_error("the update archive is larger than the updater accepts");
  // The version was only loosely checked by the caller; here it must parse, or the release is
  // refused.
  if (!parse_semver(r.version)) throw std::runtime_error("the update document's version is not a version: " + r.version);
  if (auto refused = refuse_url(r.url)) throw std::runtime_error(*refused);
  return r;
}

// access checks the real user; W_OK|X_OK is what creating and renaming entries in a folder needs.
bool user_can_write(const fs::path& dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0; }

Installation find_installation(const fs::path& exe, const std::function<bool(const fs::path&)>& writable) {
  fs::path bin = exe.parent_path();
  fs::path root = bin.parent_path();
  std::error_code ec;
  // Expects exe at <root>/bin/<name>, with the marker file under root.
  if (bin.filename() != "bin" || !fs::is_regular_file(root / kInstallMarker, ec))
    throw std::runtime_error("This copy of Velkamo was not installed from a release archive (" + exe.string() +
                             "), so it cannot update itself.");
  // The whole folder is exchanged: it must hold nothing but this program.
  for (auto& entry : fs::directory_iterator(root, ec)) {
    // Any entry other than bin and share, hidden ones included, refuses the update because the
    // exchange would carry it off with the old folder.
    auto name = entry.path().filename().string();
    if (name != "bin" && name != "share")
      throw std::runtime_error("Velkamo shares its folder " + root.string() +
                               " with other programs, so it cannot update itself there.");
  }
  // A failed open leaves the loop empty, so the error is checked after it.
  if (ec) throw std::runtime_error("cannot read the installation folder " + root.string() + ": " + ec.message());
  // The parent must be writable too, since the staging and previous folders are created there.
  if (!writable(root) || !writable(root.parent_path()))
    throw std::runtime_error("Velkamo is installed in " + root.string() +
                             ", which this user cannot change (installed by the system's package manager?). "
                             "Update it the way it was installed.");
  return Installation{root};
}

fs::path previous_path(const Installation& inst) {
  // E.g. /opt/velkamo gives /opt/.velkamo.previous.
  return inst.root.parent_path() / ("." + inst.root.filename().string() + ".previous");
}

void install_archive(const Installation& inst, const fs::path& archive) {
  fs::path parent = inst.root.parent_path();
  // mkdtemp replaces XXXXXX; staging sits in the same parent because rename and renameat2 do not
  // cross file systems.
  std::string tmpl = (parent / ("." + inst.root.filename().string() + ".new-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot unpack the update beside " + inst.root.string() + ": " + sys_text(errno));
  fs::path staging = tmpl;
  std::error_code ec;
  auto discard = [&] { fs::remove_all(staging, ec); };
  // Files are extracted as owned by this user, with permissions not copied verbatim from the
  // archive.
  if (run({"tar", "-xzf", archive.string(), "-C", staging.string(), "--no-same-owner", "--no-same-permissions"}) != 0) {
    discard();
    throw std::runtime_error("the update archive could not be unpacked");
  }
  // A release archive holds one folder with the installation in it.
  fs::path unpacked;
  int count = 0;
  for (auto& entry : fs::directory_iterator(staging, ec)) {
    ++count;
    unpacked = entry.path();
  }
  // symlink_status makes a symbolic link fail the folder and program checks instead of being
  // followed. The program must also be executable.
  if (count != 1 || !fs::is_directory(fs::symlink_status(unpacked, ec)) ||
      !fs::is_regular_file(fs::symlink_status(unpacked / "bin/velkamo", ec)) ||
      ::access((unpacked / "bin/velkamo").c_str(), X_OK) != 0 || !fs::is_regular_file(unpacked / kInstallMarker, ec)) {
    discard();
    throw std::runtime_error("the update archive does not hold a Velkamo installation");
  }
  fs::path prev = previous_path(inst);
  // An older leftover previous folder is cleared so the rename into that name can succeed.
  fs::remove_all(prev, ec);
  // Copy the installation's own permissions so the new one is as reachable.
  struct stat st {};
  if (::stat(inst.root.c_str(), &st) == 0) ::chmod(unpacked.c_str(), st.st_mode & 07777);
  // Exchanges both folders in one step, so the root path never stops naming a full installation.
  if (::renameat2(AT_FDCWD, unpacked.c_str(), AT_FDCWD, inst.root.c_str(), RENAME_EXCHANGE) == 0) {
    // `unpacked` now names the previous installation.
    if (::rename(unpacked.c_str(), prev.c_str()) != 0) fs::rename(unpacked, staging / "previous", ec);
  } else if (errno == EINVAL || errno == ENOSYS) {
    // File systems without an exchange: two renames, undone on failure.
    if (::rename(inst.root.c_str(), prev.c_str()) != 0) {
      int err = errno;
      discard();
      throw std::runtime_error("cannot move the installation aside: " + sys_text(err));
    }
    if (::rename(unpacked.c_str(), inst.root.c_str()) != 0) {
      int err = errno;
      ::rename(prev.c_str(), inst.root.c_str());
      discard();
      throw std::runtime_error("cannot put the update in place: " + sys_text(err));
    }
  } else {
    int err = errno;
    discard();
    throw std::runtime_error("cannot put the update in place: " + sys_text(err));
  }
  // Removes the now empty staging folder, or the old installation parked inside it when moving it
  // to prev failed.
  fs::remove_all(staging, ec);
}

// Errors are ignored; a missing previous folder is the usual case.
void remove_previous(const Installation& inst) {
  std::error_code ec;
  fs::remove_all(previous_path(inst), ec);
}

}  // namespace velkamo::shell::update
