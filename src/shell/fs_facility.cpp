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

#include "shell/beneath.hpp"
#include "shell/facilities.hpp"
#include "shell/facility_args.hpp"
#include "shell/resources.hpp"
#include "shell/scope.hpp"

namespace velkamo::shell {
namespace {

namespace fs = std::filesystem;

// A page needs a handful of open files; more is a leak or an attack, and the
// descriptors are shared with everything else the process does.
constexpr std::size_t kMaxOpenFilesPerWindow = 64;

// A file handle kept in the resource table. mu guards fd so a close and a write never overlap, and
// fd -1 means closed or not yet opened.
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

// Loops because write may take only part of the data. It retries on EINTR and throws on any other
// error, so when it returns, the count is the whole data size.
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

// The beneath_ops calls report failure as an optional message; this turns that message into the
// error the page receives.
void check(const std::optional<std::string>& error) {
  if (error) throw std::runtime_error(*error);
}

class FsFacility : public Facility {
 public:
  std::string key() const override { return "fs"; }

  bool handle(App& app, const InvokeRequest& req, const std::string& command, ResponderPtr r) override {
    const Json& a = req.args;
    if (command == "write") {
      // write works on an open handle rather than a path, so it is served before the scope check
      // below.
      auto f = resources().get<OpenFile>(arg_rid(a, command));
      if (!f) throw std::runtime_error("file handle not found");
      auto data = base64_decode(arg_string(a, "data", command));
      if (!data) throw std::runtime_error("invalid args `data` for command `write`: expected Base64");
      // The lock is taken before fd is checked, so a concurrent close cannot release the
      // descriptor between the check and the write.
      std::lock_guard lock(f->mu);
      if (f->fd < 0) throw std::runtime_error("file handle closed");
      r->resolve(write_all(f->fd, *data));
      return true;
    }
    static const char* const kByPath[] = {"exists", "mkdir", "read_file", "read_text_file",
                                          "write_file", "remove", "open"};
    // A command outside this list returns false, so the caller can report it as unknown.
    if (std::find(std::begin(kByPath), std::end(kByPath), command) == std::end(kByPath)) return false;

    std::string text = arg_string(a, "path", command);
    // Every operation walks from the scope's folder by descriptors, so the
    // path checked here is the path used, whatever changes on disk meanwhile.
    auto admitted = admit_file_beneath(app, text);
    // A path outside the scope is rejected with forbidden_path's text, and no operation runs.
    if (!admitted) throw std::runtime_error(forbidden_path(text));
    const BeneathPath& path = *admitted;

    if (command == "exists") {
      r->resolve(beneath_ops::exists(path));
    } else if (command == "mkdir") {
      check(beneath_ops::make_dirs(path, arg_bool(a, "recursive", false)));
      r->resolve(nullptr);
    } else if (command == "read_file" || command == "read_text_file") {
      std::string data;
      check(beneath_ops::read_all(path, data));
      // read_file answers in Base64 so any bytes survive the JSON reply; read_text_file answers
      // with the contents as a JSON string.
      r->resolve(command == "read_file" ? Json(base64_encode(data)) : Json(std::move(data)));
    } else if (command == "write_file") {
      auto data = base64_decode(arg_string(a, "data", command));
      // The data is decoded before the write, so bad Base64 leaves the file untouched.
      if (!data) throw std::runtime_error("invalid args `data` for command `write_file`: expected Base64");
      check(beneath_ops::write_atomic(path, *data));
      r->resolve(nullptr);
    } else if (command == "remove") {
      check(beneath_ops::remove(path, arg_bool(a, "recursive", false)));
      r->resolve(nullptr);
    } else {  // open
      // The new handle is owned by the calling window's label, and it counts toward that window's
      // cap.
      r->resolve(open(path, a.value("options", Json::object()), req.window_label));
    }
    return true;
  }

 private:
  static std::uint32_t open(const BeneathPath& path, const Json& options, const std::string& owner) {
    auto flag = [&](const char* k) { return arg_bool(options, k, false); };
    bool append = flag("append");
    // append implies write, and read is on when asked for or when nothing is written. No options
    // opens read-only; {append:true} gives O_WRONLY|O_APPEND; {read:true,write:true} gives O_RDWR.
    bool write = flag("write") || append;
    bool read = flag("read") || !write;
    int flags = 0;
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (append) flags |= O_APPEND;
    if (flag("truncate")) flags |= O_TRUNC;
    // createNew takes precedence over create and, through O_EXCL, fails on an existing file.
    if (flag("createNew")) flags |= O_CREAT | O_EXCL;
    else if (flag("create")) flags |= O_CREAT;
    // The cap is checked before a descriptor is taken.
    auto held = std::make_shared<OpenFile>(-1);
    auto rid = resources().add_owned(held, owner, kMaxOpenFilesPerWindow);
    // An empty result is reported as too many open files. The slot is reserved while fd is still
    // -1, so no descriptor is opened past the cap.
    if (!rid)
      throw std::runtime_error("too many open files in this window (at most " +
                               std::to_string(kMaxOpenFilesPerWindow) + "); close some first");
    std::string error;
    int fd = beneath_ops::open_file(path, flags, error);
    if (fd < 0) {
      // The reserved slot is closed again, so a failed open does not count toward the cap.
      resources().close(*rid);
      throw std::runtime_error(error);
    }
    // The rid is already in the table, so fd is set under the same lock that write and close take.
    std::lock_guard lock(held->mu);
    held->fd = fd;
    return *rid;
  }
};

class ResourcesFacility : public Facility {
 public:
  std::string key() const override { return "resources"; }
  bool handle(App&, const InvokeRequest& req, const std::string& command, ResponderPtr r) override {
    if (command != "close") return false;
    // A false result from close is reported to the page as "resource not found".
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
    // Every command, known or not, is rejected and counted as handled, e.g. "plugin:menu|new is
    // not available".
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
