// The shell's own facilities for the pages: windows, paths and the
// application's identity.
#include <algorithm>
#include <cstdlib>

#include "shell/facilities.hpp"
#include "shell/facility_args.hpp"
#include "shell/paths.hpp"

namespace velkamo::shell {
namespace {

namespace fs = std::filesystem;

Json position_json(int x, int y) { return {{"x", x}, {"y", y}}; }
Json size_json(int w, int h) { return {{"width", w}, {"height", h}}; }

// Gives both the full monitor rectangle and its work area, each as a position and a size, plus the
// scale factor.
Json monitor_json(const MonitorInfo& m) {
  return {{"name", m.name},
          {"position", position_json(m.geometry.x, m.geometry.y)},
          {"size", size_json(m.geometry.width, m.geometry.height)},
          {"workArea",
           {{"position", position_json(m.workarea.x, m.workarea.y)},
            {"size", size_json(m.workarea.width, m.workarea.height)}}},
          {"scaleFactor", m.scale_factor}};
}

// A position or size in physical pixels: {x, y} / {width, height}, also
// wrapped as {"Physical": …} or given in logical pixels as {"Logical": …}.
std::pair<double, double> pixel_pair(const Json& args, const char* a, const char* b, double scale,
                                     const std::string& command) {
  // If args is not an object, or value is missing, the result is the invalid-args error below.
  Json v = args.is_object() ? args.value("value", Json()) : Json();
  double factor = 1.0;
  if (v.is_object() && v.contains("Physical")) {
    v = v["Physical"];
  } else if (v.is_object() && v.contains("Logical")) {
    v = v["Logical"];
    // Logical pixels are multiplied by the window's scale: {"Logical": {"x": 100, "y": 50}} at
    // scale 2 gives (200, 100).
    factor = scale;
  }
  if (!v.is_object() || !v.contains(a) || !v.contains(b) || !v[a].is_number() || !v[b].is_number())
    throw std::runtime_error("invalid args `value` for command `" + command + "`");
  double x = v[a].get<double>() * factor, y = v[b].get<double>() * factor;
  // Rejects infinities and NaN before they reach the integer casts in the bounding functions.
  if (!std::isfinite(x) || !std::isfinite(y))
    throw std::runtime_error("invalid args `value` for command `" + command + "`: expected finite numbers");
  return {x, y};
}

// What the screens can show: the box around every monitor (physical pixels).
Rect screen_box(App& app) {
  // Returns the union of all monitor rectangles. Monitors at (0,0) 1920×1080 and (1920,0)
  // 1280×1024 give (0,0) 3200×1080. With no monitors reported, a square of kFallbackScreenExtent
  // is used. Width and height stay at least 1.
  auto monitors = app.monitors();
  if (monitors.empty()) return {0, 0, kFallbackScreenExtent, kFallbackScreenExtent};
  int left = monitors[0].geometry.x, top = monitors[0].geometry.y;
  int right = left + monitors[0].geometry.width, bottom = top + monitors[0].geometry.height;
  for (auto& m : monitors) {
    left = std::min(left, m.geometry.x);
    top = std::min(top, m.geometry.y);
    right = std::max(right, m.geometry.x + m.geometry.width);
    bottom = std::max(bottom, m.geometry.y + m.geometry.height);
  }
  return {left, top, std::max(1, right - left), std::max(1, bottom - top)};
}

}  // namespace

WindowBounds window_bounds_for(const Rect& screen) {
  // Sizes up to the screens' box; positions as far as one box beyond it, so a
  // window may sit off screen but never where the window system's 16-bit
  // coordinates would wrap it round.
  WindowBounds b;
  // With the 3200×1080 box at (0,0), sizes cap at 3200×1080. x may run from -3200 to 6400 and y
  // from -1080 to 2160.
  b.max_width = screen.width;
  b.max_height = screen.height;
  b.min_x = screen.x - screen.width;
  b.max_x = screen.x + 2 * screen.width;
  b.min_y = screen.y - screen.height;
  b.max_y = screen.y + 2 * screen.height;
  return b;
}

std::pair<int, int> bounded_size(double width, double height, const WindowBounds& b, const std::string& command) {
  // Written as !(w >= 1) so that NaN is rejected too. Values are only capped above and then
  // truncated, so 1.9 becomes 1.
  if (!(width >= 1) || !(height >= 1))
    throw std::runtime_error("invalid args `value` for command `" + command +
                             "`: width and height must be at least 1 pixel");
  return {static_cast<int>(std::min(width, static_cast<double>(b.max_width))),
          static_cast<int>(std::min(height, static_cast<double>(b.max_height)))};
}

std::pair<int, int> bounded_position(double x, double y, const WindowBounds& b) {
  // Clamping happens in double before the cast, so large values cannot overflow int. The cast
  // truncates toward zero.
  return {static_cast<int>(std::clamp(x, static_cast<double>(b.min_x), static_cast<double>(b.max_x))),
          static_cast<int>(std::clamp(y, static_cast<double>(b.min_y), static_cast<double>(b.max_y)))};
}

namespace {

// label is required and must be a string. Every other key keeps the WindowConfig default when
// absent. x and y are taken only when they are numbers.
WindowConfig window_config(const Json& o) {
  WindowConfig c;
  if (!o.is_object() || !o.contains("label") || !o["label"].is_string())
    throw std::runtime_error("invalid args `options` for command `create`: a window needs a label");
  c.label = o["label"].get<std::string>();
  c.url = o.value("url", c.url);
  c.title = o.value("title", c.title);
  c.width = o.value("width", c.width);
  c.height = o.value("height", c.height);
  if (o.contains("x") && o["x"].is_number()) c.x = o["x"].get<double>();
  if (o.contains("y") && o["y"].is_number()) c.y = o["y"].get<double>();
  c.center = o.value("center", c.center);
  c.resizable = o.value("resizable", c.resizable);
  c.focus = o.value("focus", c.focus);
  c.transparent = o.value("transparent", c.transparent);
  c.visible = o.value("visible", c.visible);
  c.decorations = o.value("decorations", c.decorations);
  c.always_on_top = o.value("alwaysOnTop", c.always_on_top);
  c.skip_taskbar = o.value("skipTaskbar", c.skip_taskbar);
  c.shadow = o.value("shadow", c.shadow);
  return c;
}

class WindowFacility : public Facility {
 public:
  std::string key() const override { return "window"; }

  bool handle(App& app, const InvokeRequest& req, const std::string& command, ResponderPtr r) override {
    // Off the main thread, the work is queued and handle returns true at once; the responder
    // answers later. req, command and r are copied into the task, but app is captured by reference
    // and must outlive it. Exceptions in the queued run become a rejection here, whereas on the
    // main thread they propagate out of handle.
    if (!App::on_main_thread()) {
      // Windows live on the main thread; answer from there.
      app.run_on_main_thread([this, &app, req, command, r] {
        try {
          if (!run(app, req, command, r)) r->reject("Command plugin:window|" + command + " not found");
        } catch (const std::exception& e) {
          r->reject(failure_text(e, "plugin:window|" + command));
        }
      });
      return true;
    }
    return run(app, req, command, r);
  }

 private:
  bool run(App& app, const InvokeRequest& req, const std::string& command, ResponderPtr r) {
    const Json& a = req.args;
    // Commands that need no particular window are answered before a window is looked up.
    if (command == "get_all_windows") return r->resolve(app.window_labels()), true;
    if (command == "available_monitors") {
      Json out = Json::array();
      for (auto& m : app.monitors()) out.push_back(monitor_json(m));
      return r->resolve(std::move(out)), true;
    }
    if (command == "primary_monitor") {
      auto m = app.primary_monitor();
      return r->resolve(m ? monitor_json(*m) : Json()), true;
    }
    if (command == "create") {
      app.create_window(window_config(a.value("options", Json::object())));
      return r->resolve(nullptr), true;
    }

    // The target is the label in args when it is a string; otherwise it is the window that sent
    // the request.
    std::string label = a.is_object() && a.contains("label") && a["label"].is_string()
                            ? a["label"].get<std::string>()
                            : req.window_label;
    Window* w = app.get_window(label);
    // Only commands that need a window call this, so an unknown label throws only for them.
    auto need = [&]() -> Window& {
      if (!w) throw std::runtime_error("window not found");
      return *w;
    };
    // Setters fall through to the null resolve at the end; getters resolve and return on their
    // own.
    if (command == "show") need().show();
    else if (command == "hide") need().hide();
    else if (command == "close") need().close();
    else if (command == "minimize") need().minimize();
    else if (command == "set_focus") need().set_focus();
    else if (command == "start_dragging") need().start_dragging();
    else if (command == "set_always_on_top") need().set_always_on_top(arg_bool(a, "value", false));
    else if (command == "set_ignore_cursor_events") {
      if (auto err = need().set_ignore_cursor_events(arg_bool(a, "value", false))) throw std::runtime_error(*err);
    } else if (command == "set_position") {
      auto [x, y] = pixel_pair(a, "x", "y", need().scale_factor(), command);
      auto [bx, by] = bounded_position(x, y, window_bounds_for(screen_box(app)));
      // need() was called in the line above, so w is known to be non-null here.
      w->set_position(bx, by);
    } else if (command == "set_size") {
      auto [width, height] = pixel_pair(a, "width", "height", need().scale_factor(), command);
      auto [bw, bh] = bounded_size(width, height, window_bounds_for(screen_box(app)), command);
      w->set_size(bw, bh);
    } else if (command == "inner_size") {
      Rect rc = need().inner_rect();
      return r->resolve(size_json(rc.width, rc.height)), true;
    } else if (command == "outer_size") {
      Rect rc = need().outer_rect();
      return r->resolve(size_json(rc.width, rc.height)), true;
    } else if (command == "inner_position") {
      Rect rc = need().inner_rect();
      return r->resolve(position_json(rc.x, rc.y)), true;
    } else if (command == "outer_position") {
      Rect rc = need().outer_rect();
      return r->resolve(position_json(rc.x, rc.y)), true;
    } else if (command == "scale_factor") {
      return r->resolve(need().scale_factor()), true;
    } else if (command == "title") {
      return r->resolve(need().title()), true;
    } else if (command == "is_visible") {
      return r->resolve(need().is_visible()), true;
    } else if (command == "is_focused") {
      return r->resolve(need().is_focused()), true;
    } else if (command == "is_minimized") {
      return r->resolve(need().is_minimized()), true;
    } else if (command == "current_monitor") {
      auto m = need().current_monitor();
      return r->resolve(m ? monitor_json(*m) : Json()), true;
    } else {
      // Granted, but nothing in the program asks for it.
      static const char* const kGranted[] = {
          "activity_name", "cursor_position", "internal_toggle_maximize", "is_always_on_top", "is_closable",
          "is_decorated",  "is_enabled",      "is_fullscreen",            "is_maximizable",   "is_maximized",
          "is_minimizable", "is_resizable",   "monitor_from_point",       "scene_identifier", "theme"};
      // Listed commands are answered with a rejection and reported as handled. Any other command
      // returns false, and the caller treats it as not found.
      if (std::find(std::begin(kGranted), std::end(kGranted), command) == std::end(kGranted)) return false;
      r->reject("plugin:window|" + command + " is not available");
      return true;
    }
    r->resolve(nullptr);
    return true;
  }
};

// Folders by the names the pages use.
std::optional<fs::path> base_directory(App& app, const std::string& name) {
  // AppLog is a logs folder under the app data folder. Unknown names give nullopt, which
  // resolve_directory turns into an error.
  if (name == "AppConfig") return app.app_config_dir();
  if (name == "AppData" || name == "AppLocalData") return app.app_data_dir();
  if (name == "AppCache") return app.app_cache_dir();
  if (name == "AppLog") return app.app_data_dir() / "logs";
  if (name == "Config") return config_base_dir();
  if (name == "Data" || name == "LocalData") return xdg_dir("XDG_DATA_HOME", ".local/share");
  if (name == "Cache") return xdg_dir("XDG_CACHE_HOME", ".cache");
  if (name == "Home") return home_dir();
  if (name == "Temp") {
    // TMPDIR is used only when it is an absolute path; unset or relative values fall back to /tmp.
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? fs::path(tmp) : fs::path("/tmp");
  }
  return std::nullopt;
}

std::vector<std::string> arg_strings(const Json& args, const char* key, const std::string& command) {
  // The whole list is rejected if any element is not a string.
  if (!args.is_object() || !args.contains(key) || !args[key].is_array())
    throw std::runtime_error("invalid args `" + std::string(key) + "` for command `" + command +
                             "`: expected a list of strings");
  std::vector<std::string> out;
  for (auto& v : args[key]) {
    if (!v.is_string())
      throw std::runtime_error("invalid args `" + std::string(key) + "` for command `" + command +
                               "`: expected a list of strings");
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::string normalized(const fs::path& p) {
  // Purely lexical, with no disk access. "a/b/../c/" becomes "a/c/" and then "a/c"; a lone "/"
  // keeps its slash.
  std::string s = p.lexically_normal().string();
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

class PathFacility : public Facility {
 public:
  std::string key() const override { return "path"; }
  bool handle(App& app, const InvokeRequest& req, const std::string& command, ResponderPtr r) override {
    const Json& a = req.args;
    if (command == "resolve_directory") {
      std::string name = arg_string(a, "directory", command);
      auto dir = base_directory(app, name);
      if (!dir) throw std::runtime_error("unknown base directory " + name);
      // Appending with /= means an absolute path replaces the base folder entirely.
      if (a.contains("path") && a["path"].is_string()) *dir /= a["path"].get<std::string>();
      r->resolve(dir->string());
    } else if (command == "join") {
      fs::path p;
      for (auto& part : arg_strings(a, "paths", command)) p /= part;
      r->resolve(normalized(p));
    } else if (command == "resolve") {
      // Parts are applied to the current working folder in order, so an absolute part starts over
      // from itself.
      fs::path p = fs::current_path();
      for (auto& part : arg_strings(a, "paths", command)) p /= part;
      r->resolve(normalized(p));
    } else if (command == "normalize") {
      r->resolve(normalized(arg_string(a, "path", command)));
    } else if (command == "dirname") {
      fs::path p = arg_string(a, "path", command);
      // A bare name such as "file.txt", or the root "/", has no parent and is an error.
      if (!p.has_parent_path() || p == p.root_path()) throw std::runtime_error("path has no parent");
      r->resolve(p.parent_path().string());
    } else if (command == "extname") {
      fs::path p = arg_string(a, "path", command);
      if (p.extension().empty()) throw std::runtime_error("path has no extension");
      // The leading dot is dropped: "a/b.tar.gz" gives "gz".
      r->resolve(p.extension().string().substr(1));
    } else if (command == "basename") {
      std::string name = fs::path(arg_string(a, "path", command)).filename().string();
      if (a.contains("ext") && a["ext"].is_string()) {
        std::string ext = a["ext"].get<std::string>();
        // ext may be given with or without its dot. It is removed only when the name is longer
        // than ext, so "report.txt" with "txt" gives "report" but ".txt" stays whole.
        if (!ext.empty() && ext[0] != '.') ext = "." + ext;
        if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
          name.resize(name.size() - ext.size());
      }
      r->resolve(name);
    } else if (command == "is_absolute") {
      r->resolve(fs::path(arg_string(a, "path", command)).is_absolute());
    } else {
      return false;
    }
    return true;
  }
};

class AppInfoFacility : public Facility {
 public:
  std::string key() const override { return "app"; }
  bool handle(App& app, const InvokeRequest&, const std::string& command, ResponderPtr r) override {
    const AppManifest& m = app.manifest();
    // Answers come from the manifest and constants. bundle_type resolves to null, and the listener
    // commands are accepted without doing anything.
    if (command == "version") r->resolve(m.package_info.version.to_string());
    else if (command == "name") r->resolve(m.package_info.name);
    else if (command == "identifier") r->resolve(m.identifier);
    else if (command == "shell_version") r->resolve(kShellVersion);
    else if (command == "bundle_type") r->resolve(nullptr);
    else if (command == "supports_multiple_windows") r->resolve(true);
    else if (command == "register_listener" || command == "remove_listener") r->resolve(nullptr);
    else return false;
    return true;
  }
};

}  // namespace

std::vector<std::unique_ptr<Facility>> make_core_facilities() {
  std::vector<std::unique_ptr<Facility>> out;
  out.push_back(make_event_facility());
  out.push_back(std::make_unique<WindowFacility>());
  out.push_back(std::make_unique<PathFacility>());
  out.push_back(std::make_unique<AppInfoFacility>());
  out.push_back(make_resources_facility());
  // These four keys get placeholder facilities from make_unavailable_facility.
  for (const char* key : {"webview", "menu", "tray", "image"}) out.push_back(make_unavailable_facility(key));
  return out;
}

}  // namespace velkamo::shell
