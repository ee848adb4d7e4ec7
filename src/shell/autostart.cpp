// "autostart": start at logon through an XDG autostart entry.
#include <unistd.h>

#include <cstdlib>

#include "shell/atomic_file.hpp"
#include "shell/facilities.hpp"
#include "shell/paths.hpp"

namespace velkamo::shell {
namespace {

namespace fs = std::filesystem;

// One argument of an Exec line: quoted when it holds anything but plain
// characters, with the characters the quoting reserves escaped.
std::string exec_arg(const std::string& arg) {
  // An empty argument is not plain, so it is written as a quoted empty string.
  bool plain = !arg.empty();
  for (unsigned char c : arg)
    plain = plain && (std::isalnum(c) || std::string_view("-_./=:,+@").find(static_cast<char>(c)) != std::string_view::npos);
  std::string out;
  if (plain) {
    out = arg;
  } else {
    out = "\"";
    for (char c : arg) {
      // Inside the double quotes, a quote, backtick, dollar or backslash gets a backslash before
      // it: a"b becomes "a\"b".
      if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  // Field codes start with "%"; a literal one is doubled.
  std::string escaped;
  // Doubling runs after the quoting, so a quoted 50% ends up as "50%%".
  for (char c : out) escaped += c == '%' ? std::string("%%") : std::string(1, c);
  return escaped;
}

// The escapes of a string value of the entry file, applied after the quoting.
std::string string_value(const std::string& text) {
  // Applied to the whole Exec line, so the quoting's backslashes are doubled too: "a\"b" is
  // written as "a\\"b".
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

fs::path autostart_dir() {
  // The autostart folder under the config base that xdg_dir picks.
  return xdg_dir("XDG_CONFIG_HOME", ".config") / "autostart";
}

std::string current_executable() {
  std::error_code ec;
  // The link /proc/self/exe names the running binary; failing to read it throws, and the enable
  // command lets the exception through.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("cannot find the program's own path: " + ec.message());
  return exe.string();
}

class AutostartFacility : public Facility {
 public:
  explicit AutostartFacility(std::vector<std::string> args) : args_(std::move(args)) {}
  std::string key() const override { return "autostart"; }

  // The entry file is named after the manifest's product name, so handle needs init to have run
  // first.
  void init(App& app) override { name_ = app.manifest().product_name; }

  bool handle(App&, const InvokeRequest&, const std::string& command, ResponderPtr r) override {
    fs::path entry = autostart_dir() / (name_ + ".desktop");
    std::error_code ec;
    if (command == "is_enabled") {
      // Only an existing regular file counts as enabled; an error reading it reads as false.
      r->resolve(fs::is_regular_file(entry, ec));
    } else if (command == "enable") {
      // Each enable rewrites the entry with the current binary path and stored arguments, creating
      // the folder when missing.
      if (auto err = write_file_atomic(entry, autostart_entry(name_, current_executable(), args_)))
        throw std::runtime_error(*err);
      r->resolve(nullptr);
    } else if (command == "disable") {
      // remove returns false without an error when the entry is absent, so disabling twice
      // succeeds.
      if (!fs::remove(entry, ec) && ec) throw std::runtime_error("cannot remove " + entry.string() + ": " + ec.message());
      r->resolve(nullptr);
    } else {
      // Any other command returns false and leaves r unresolved.
      return false;
    }
    return true;
  }

 private:
  std::vector<std::string> args_;
  std::string name_;
};

}  // namespace

// Builds the entry text: the binary and then each argument, each quoted as needed, joined by
// spaces on the Exec line.
std::string autostart_entry(const std::string& name, const std::string& exe, const std::vector<std::string>& args) {
  std::string exec = exec_arg(exe);
  for (auto& a : args) exec += " " + exec_arg(a);
  // The name is used twice, once for Name and once, followed by " startup script", for Comment.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" + string_value(name) + "\n"
         "Comment=" + string_value(name) + " startup script\n"
         "Exec=" + string_value(exec) + "\n"
         "StartupNotify=false\n"
         "Terminal=false\n";
}

std::unique_ptr<Facility> make_autostart_facility(std::vector<std::string> args) {
  // The arguments given here are added to the Exec line of every entry this facility writes.
  return std::make_unique<AutostartFacility>(std::move(args));
}

}  // namespace velkamo::shell
