#include "shell/facilities.hpp"

#include "shell/facility_args.hpp"
#include "shell/log.hpp"

namespace velkamo::shell {
namespace {

// The payload as the page wrote it: "payloadJson" (JSON text, passed on as
// it is, so objects keep their member order) or else "payload".
std::string payload_text(const Json& a, const std::string& command) {
  if (a.is_object()) {
    if (auto it = a.find("payloadJson"); it != a.end()) {
      // Json::accept only checks the text and builds nothing, so the string is returned unchanged:
      // "{\"b\":1,\"a\":2}" reaches listeners with b still ahead of a.
      if (!it->is_string() || !Json::accept(it->get_ref<const std::string&>()))
        throw std::runtime_error("invalid args `payloadJson` for command `" + command + "`: expected JSON text");
      return it->get<std::string>();
    }
  }
  // Without "payloadJson" the "payload" value (null when absent) is serialized compactly, and the
  // replace handler swaps invalid UTF-8 in strings for replacement characters instead of throwing.
  return a.value("payload", Json()).dump(-1, ' ', false, Json::error_handler_t::replace);
}

class EventFacility : public Facility {
 public:
  std::string key() const override { return "event"; }
  bool handle(App& app, const InvokeRequest& req, const std::string& command, ResponderPtr r) override {
    const Json& a = req.args;
    if (command == "listen") {
      app.page_listen(req.window_label, arg_string(a, "event", command));
      r->resolve(nullptr);
    } else if (command == "unlisten") {
      app.page_unlisten(req.window_label, arg_string(a, "event", command));
      r->resolve(nullptr);
    } else if (command == "emit") {
      std::string event = arg_string(a, "event", command);
      app.emit_text(event, payload_text(a, command));
      r->resolve(nullptr);
    } else if (command == "emit_to") {
      std::string target = arg_string(a, "target", command);
      std::string event = arg_string(a, "event", command);
      app.emit_to_text(target, event, payload_text(a, command));
      r->resolve(nullptr);
    } else {
      return false;
    }
    return true;
  }
};

class LogFacility : public Facility {
 public:
  explicit LogFacility(std::filesystem::path file) : file_(std::move(file)) {}
  std::string key() const override { return "log"; }
  void init(App& app) override {
    App* a = &app;
    log::init(file_, [a](log::Level level, std::string_view, std::string_view message) {
      a->emit("log://log", Json{{"level", static_cast<int>(level)}, {"message", std::string(message)}});
    });
  }
  bool handle(App&, const InvokeRequest& req, const std::string& command, ResponderPtr r) override {
    if (command != "log") return false;
    // The level is 3 when absent, and any number outside 1..5 is also taken as 3 (0 or 7 log at
    // level 3), so the cast below only ever sees 1..5.
    int level = req.args.value("level", 3);
    if (level < 1 || level > 5) level = 3;
    std::string message = arg_string(req.args, "message", command);
    // The page names no target of its own: each line is tagged with its window, e.g.
    // "webview:main".
    std::string target = "webview:" + req.window_label;
    log::write(static_cast<log::Level>(level), target, message);
    r->resolve(nullptr);
    return true;
  }

 private:
  std::filesystem::path file_;
};

}  // namespace

std::unique_ptr<Facility> make_event_facility() { return std::make_unique<EventFacility>(); }

std::unique_ptr<Facility> make_log_facility(std::filesystem::path file) {
  return std::make_unique<LogFacility>(std::move(file));
}

}  // namespace velkamo::shell
