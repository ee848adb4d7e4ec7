// Test automation: when VELKAMO_AUTOMATION_SOCKET names a path, the program
// listens there (owner-only) for line-delimited JSON requests that run script
// in a window's page, so end-to-end tests can drive the real program.
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "shell/gtk/gtk_internal.hpp"
#include "shell/log.hpp"
#include "shell/shell.hpp"
#include "shell/tray.hpp"

namespace velkamo::shell {
namespace {

// One accepted client. It holds its own references to conn and to the data input stream, while out
// is borrowed from conn; it lives until the stream ends or a read fails.
struct Connection {
  App* app;
  GSocketConnection* conn;
  GDataInputStream* in;
  GOutputStream* out;
};

// Declared ahead because handle_line and read_next call each other.
void read_next(Connection* c);

// Each reply is one compact JSON line; the write is blocking and its errors are ignored.
void reply(Connection* c, const Json& answer) {
  std::string line = answer.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  g_output_stream_write_all(c->out, line.data(), line.size(), nullptr, nullptr, nullptr);
}

// Releases what on_incoming took: the stream is closed, then the input wrapper and the connection
// are unreffed and the record deleted.
void close_connection(Connection* c) {
  g_io_stream_close(G_IO_STREAM(c->conn), nullptr, nullptr);
  g_object_unref(c->in);
  g_object_unref(c->conn);
  delete c;
}

// Every branch ends by calling read_next once (eval does it from its callback), so a client is
// served one request at a time and each reply comes before the next read.
void handle_line(Connection* c, const std::string& line) {
  // Parsing without exceptions gives a discarded value for bad text, which is not an object, so a
  // malformed line gets "bad request".
  Json req = Json::parse(line, nullptr, false);
  if (!req.is_object()) {
    reply(c, {{"ok", false}, {"error", "bad request"}});
    read_next(c);
    return;
  }
  // op defaults to "eval", and the window label below defaults to "main".
  std::string op = req.value("op", "eval");
  if (op == "windows") {
    reply(c, {{"ok", true}, {"result", c->app->window_labels()}});
    read_next(c);
    return;
  }
  if (op == "trays") {
    Json all = Json::array();
    for (auto& id : c->app->tray_ids()) {
      TrayIcon* t = c->app->tray_icon(id);
      Json menu = Json::array();
      for (auto& e : t->menu())
        menu.push_back(e.separator ? Json{{"separator", true}} : Json{{"id", e.id}, {"label", e.label}});
      all.push_back({{"id", id},
                     {"embedded", t->embedded()},
                     {"protocol", t->host_protocol()},
                     {"xid", t->native_handle()},
                     {"tooltip", t->tooltip() ? Json(*t->tooltip()) : Json()},
                     {"menu", menu},
                     {"menu_open", t->menu_open()}});
    }
    reply(c, {{"ok", true}, {"result", all}});
    read_next(c);
    return;
  }
  std::string label = req.value("window", "main");
  Window* w = c->app->get_window(label);
  if (!w) {
    reply(c, {{"ok", false}, {"error", "no window " + label}});
    read_next(c);
    return;
  }
  if (op == "window_action") {
    // What a user or the window manager could do to the window.
    std::string action = req.value("action", "");
    // Only "hide" and "close" are accepted; any other action is answered as unknown and the window
    // is left as it was.
    if (action == "hide") w->hide();
    else if (action == "close") w->close();
    else {
      reply(c, {{"ok", false}, {"error", "unknown action " + action}});
      read_next(c);
      return;
    }
    reply(c, {{"ok", true}, {"result", nullptr}});
    read_next(c);
    return;
  }
  if (op == "info") {
    Rect r = w->inner_rect();
    Json result{{"url", w->url()},
                {"visible", w->is_visible()},
                {"xid", w->native_handle()},
                {"title", w->title()},
                {"inner", {r.x, r.y, r.width, r.height}}};
    if (auto p = w->present_stats())
      result["present"] = {{"frames", p->frames}, {"pixels", p->presented_pixels}, {"shaped", p->shaped}};
    reply(c, {{"ok", true}, {"result", result}});
    read_next(c);
    return;
  }
  // The reply waits until the script finishes; until then no further line is read from this
  // client.
  w->evaluate(req.value("script", "return null;"), [c](bool ok, std::string result) {
    // A successful result is sent parsed when it is JSON and as the raw string otherwise; a
    // failure sends its text as the error.
    Json value = ok ? Json::parse(result, nullptr, false) : Json(result);
    if (ok) reply(c, {{"ok", true}, {"result", value.is_discarded() ? Json(result) : value}});
    else reply(c, {{"ok", false}, {"error", result}});
    read_next(c);
  });
}

void read_next(Connection* c) {
  g_data_input_stream_read_line_async(
      c->in, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        auto* c = static_cast<Connection*>(data);
        gsize len = 0;
        char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(src), res, &len, nullptr);
        // A null line means end of stream or a read error; either ends the connection.
        if (!line) {
          close_connection(c);
          return;
        }
        std::string text(line, len);
        g_free(line);
        handle_line(c, text);
      },
      c);
}

gboolean on_incoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer app) {
  // The connection gets an extra reference, because GSocketService unrefs it once this handler
  // returns; TRUE marks the connection as handled.
  auto* c = new Connection{static_cast<App*>(app), G_SOCKET_CONNECTION(g_object_ref(conn)), nullptr, nullptr};
  c->in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(conn)));
  c->out = g_io_stream_get_output_stream(G_IO_STREAM(conn));
  read_next(c);
  return TRUE;
}

}  // namespace

void gtk::start_automation(App& app) {
  const char* path = std::getenv("VELKAMO_AUTOMATION_SOCKET");
  // Automation stays off unless the variable is set and non-empty.
  if (!path || !*path) return;
  ::unlink(path);
  GSocketService* service = g_socket_service_new();
  GSocketAddress* addr = g_unix_socket_address_new(path);
  GError* err = nullptr;
  // umask 0077 makes the socket owner-only from the moment it is bound; the previous mask is
  // restored right after.
  mode_t old = umask(0077);
  bool ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service), addr, G_SOCKET_TYPE_STREAM,
                                          G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &err);
  umask(old);
  g_object_unref(addr);
  if (!ok) {
    log::error("velkamo::shell", "automation socket failed: {}", err ? err->message : "");
    if (err) g_error_free(err);
    g_object_unref(service);
    return;
  }
  // The service is not unreffed here, so it keeps listening for the rest of the process.
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &app);
  g_socket_service_start(service);
}

}  // namespace velkamo::shell
