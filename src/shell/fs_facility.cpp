// "fs": the pages' file access. Every path is resolved (absolute, no "." or
// "..", symlinks followed) and admitted by the manifest's "fs" scope before it
// is used; the operation then works on the resolved path, never on the text
// the page sent, and never follows a link at the last step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <cstring>

#include "shell/atomic_file.hpp"
#include "shell/facilities.hpp"
#include "shell/facility_args.hpp"
#include "shell/resources.hpp"
#include "shell/scope.hpp"

namespace velkamo::shell {
namespace {

namespace fs = std::filesystem;

std::string sys_error(const std::string& what, const fs::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

struct OpenFile : Resource {
  explicit OpenFile(int f) : fd(f) {}
  ~OpenFile() override { close(); }
  void close() override {
    std::lock_guard lock(mu);
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  std::mutex mu;
  int fd;
};

std::string read_all(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(sys_error("failed to open file", path));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string err = sys_error("failed to read file", path);
      ::close(fd);
      throw std::runtime_error(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::size_t write_all(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string("failed to write: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Our folders hold personal data: owner-only.
void make_dirs(const fs::path& path, bool recursive) {
  if (!recursive) {
    if (::mkdir(path.c_str(), 0700) != 0) throw std::runtime_error(sys_error("failed to create directory", path));
    return;
  }
  fs::path p;
  for (auto& part : path) {
    p /= part;
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error(sys_error("failed to create directory", p));
  }
  std::error_code ec;
  if (!fs::is_directory(path, ec)) throw std::runtime_error("failed to create directory " + path.string());
}

class FsFacility : public Facility {
 public:
  std::string key() const override { return "fs"; }

  bool handle(App& app, const InvokeRequest& req, const std::string& command, ResponderPtr r) override {
    const Json& a = req.args;
    if (command == "write") {
      auto f = resources().get<OpenFile>(arg_rid(a, command));
      if (!f) throw std::runtime_error("file handle not found");
      auto data = base64_decode(arg_string(a, "data", command));
      if (!data) throw std::runtime_error("invalid args `data` for command `write`: expected Base64");
      std::lock_guard lock(f->mu);
      if (f->fd < 0) throw std::runtime_error("file handle closed");
      r->resolve(write_all(f->fd, *data));
      return true;
    }
    static const char* const kByPath[] = {"exists", "mkdir", "read_file", "read_text_file",
                                          "write_file", "remove", "open"};
    if (std::find(std::begin(kByPath), std::end(kByPath), command) == std::end(kByPath)) return false;

    std::string text = arg_string(a, "path", command);
    auto admitted = admit_file_path(app, text);
    if (!admitted) throw std::runtime_error(forbidden_path(text));
    const fs::path& path = *admitted;

    if (command == "exists") {
      std::error_code ec;
      r->resolve(fs::exists(fs::symlink_status(path, ec)));
    } else if (command == "mkdir") {
      make_dirs(path, arg_bool(a, "recursive", false));
      r->resolve(nullptr);
    } else if (command == "read_file") {
      r->resolve(base64_encode(read_all(path)));
    } else if (command == "read_text_file") {
      r->resolve(read_all(path));
    } else if (command == "write_file") {
      auto data = base64_decode(arg_string(a, "data", command));
      if (!data) throw std::runtime_error("invalid args `data` for command `write_file`: expected Base64");
      if (auto err = write_file_atomic(path, *data)) throw std::runtime_error(*err);
      r->resolve(nullptr);
    } else if (command == "remove") {
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(path, ec)))
        throw std::runtime_error("failed to remove path " + path.string() + ": No such file or directory");
      if (arg_bool(a, "recursive", false)) fs::remove_all(path, ec);
      else fs::remove(path, ec);
      if (ec) throw std::runtime_error("failed to remove path " + path.string() + ": " + ec.message());
      r->resolve(nullptr);
    } else {  // open
      r->resolve(open(path, a.value("options", Json::object())));
    }
    return true;
  }

 private:
  static std::uint32_t open(const fs::path& path, const Json& options) {
    auto flag = [&](const char* k) { return arg_bool(options, k, false); };
    bool append = flag("append");
    bool write = flag("write") || append;
    bool read = flag("read") || !write;
    int flags = O_CLOEXEC | O_NOFOLLOW;
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (append) flags |= O_APPEND;
    if (flag("truncate")) flags |= O_TRUNC;
    if (flag("createNew")) flags |= O_CREAT | O_EXCL;
    else if (flag("create")) flags |= O_CREAT;
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) throw std::runtime_error(sys_error("failed to open file", path));
    return resources().add(std::make_shared<OpenFile>(fd));
  }
};

class ResourcesFacility : public Facility {
 public:
  std::string key() const override { return "resources"; }
  bool handle(App&, const InvokeRequest& req, const std::string& command, ResponderPtr r) override {
    if (command != "close") return false;
    if (!resources().close(arg_rid(req.args, command))) throw std::runtime_error("resource not found");
    r->resolve(nullptr);
    return true;
  }
};

class UnavailableFacility : public Facility {
 public:
  explicit UnavailableFacility(std::string key) : key_(std::move(key)) {}
  std::string key() const override { return key_; }
  bool handle(App&, const InvokeRequest&, const std::string& command, ResponderPtr r) override {
    r->reject("plugin:" + key_ + "|" + command + " is not available");
    return true;
  }

 private:
  std::string key_;
};

}  // namespace

std::unique_ptr<Facility> make_fs_facility() { return std::make_unique<FsFacility>(); }
std::unique_ptr<Facility> make_resources_facility() { return std::make_unique<ResourcesFacility>(); }
std::unique_ptr<Facility> make_unavailable_facility(std::string key) {
  return std::make_unique<UnavailableFacility>(std::move(key));
}

}  // namespace velkamo::shell
