// The web view inside each window and the command channel between its page
// and the program.
#include <cstdlib>

#include "shell/gtk/gtk_internal.hpp"
#include "shell/init_scripts.hpp"
#include "shell/log.hpp"

namespace velkamo::shell::gtk {
namespace {

constexpr const char* kHandlerName = "velkamo";

// Answers a page's promise through WebKit; must run on the main thread.
class GtkResponder : public Responder {
 public:
  GtkResponder(App& app, WebKitScriptMessageReply* reply, JSCContext* ctx)
      : app_(app), reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
  ~GtkResponder() override {
    // A call that nobody answered still settles the page's promise.
    if (reply_) {
      WebKitScriptMessageReply* reply = reply_;
      JSCContext* ctx = ctx_;
      auto finish = [reply, ctx] {
        webkit_script_message_reply_return_error_message(reply, "command produced no answer");
        webkit_script_message_reply_unref(reply);
        g_object_unref(ctx);
      };
      if (App::on_main_thread()) finish();
      else if (!app_.run_on_main_thread(finish)) {
        // The loop is gone; nothing can be answered anymore.
      }
    }
  }

 protected:
  void deliver(bool ok, std::string json, std::string error) override {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* ctx = ctx_;
    reply_ = nullptr;
    ctx_ = nullptr;
    auto finish = [reply, ctx, ok, json = std::move(json), error = std::move(error)] {
      if (ok) {
        // As text: the engine hands an object over to the page with its
        // members in an order of its own; the channel script parses the text.
        JSCValue* v = jsc_value_new_string(ctx, json.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
      } else {
        webkit_script_message_reply_return_error_message(reply, error.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    };
    if (App::on_main_thread()) finish();
    else app_.run_on_main_thread(std::move(finish));
  }

 private:
  App& app_;
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
};

void apply_features(WebKitSettings* settings, const char* spec) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  gchar** items = g_strsplit(spec, ",", -1);
  for (gchar** item = items; *item; ++item) {
    gchar** kv = g_strsplit(*item, "=", 2);
    bool found = false;
    for (gsize i = 0; kv[0] && i < webkit_feature_list_get_length(all); ++i) {
      WebKitFeature* f = webkit_feature_list_get(all, i);
      if (g_strcmp0(webkit_feature_get_identifier(f), kv[0]) != 0) continue;
      webkit_settings_set_feature_enabled(settings, f, !kv[1] || g_strcmp0(kv[1], "0") != 0);
      found = true;
    }
    if (!found) log::error("velkamo::shell", "no engine feature named {}", kv[0] ? kv[0] : "");
    g_strfreev(kv);
  }
  g_strfreev(items);
  webkit_feature_list_unref(all);
}

}  // namespace

void GtkShellWindow::attach_web_view(GtkBackend& backend, const WindowConfig& config) {
  ucm_ = webkit_user_content_manager_new();
  page_scripts_ = {"Object.defineProperty(window, \"__VELKAMO_LABEL__\", {value: " + Json(config.label).dump() + "});"};
  for (const std::string& source : app_.manifest().init_scripts) page_scripts_.push_back(source);
  install_scripts();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, kHandlerName, nullptr);
  g_signal_connect(ucm_, "script-message-with-reply-received::velkamo", G_CALLBACK(&GtkShellWindow::on_message),
                   this);

  GObjectPtr<WebKitWebsitePolicies> policies(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.context(), "user-content-manager",
                                  ucm_, "website-policies", policies.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view_));
  webkit_settings_set_enable_developer_extras(settings, std::getenv("VELKAMO_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, std::getenv("VELKAMO_CONSOLE") != nullptr);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  // Sprites are composited with WebGL; never depend on the library's default.
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view_), &clear);
    // WebKit's damage tracking ("UseDamagingInformationForCompositing") stays
    // off: with frames in shared memory it leaves parts of the page out of
    // some frames (a box drawn once and never changed again goes missing).
  }
  // For measurements: VELKAMO_WEBKIT_FEATURES="Name=1,Other=0" sets the
  // engine's runtime features by identifier.
  if (const char* spec = std::getenv("VELKAMO_WEBKIT_FEATURES")) apply_features(settings, spec);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShellWindow::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShellWindow::on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkShellWindow::on_web_process_terminated), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(&GtkShellWindow::on_responsive_changed),
                   this);
  transparent_ = config.transparent;
  gtk_container_add(GTK_CONTAINER(window_), view_);
}

// The scripts every new document of the view starts with: the command
// channel, told the document's stamp, then the window's own.
void GtkShellWindow::install_scripts() {
  webkit_user_content_manager_remove_all_scripts(ucm_);
  std::string stamp = "Object.defineProperty(window, \"__VELKAMO_DOC__\", {value: " +
                      std::to_string(documents_.stamp()) + "});";
  auto add = [this](const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm_, script);
    webkit_user_script_unref(script);
  };
  add(stamp);
  add(kIpcInitScript);
  for (const std::string& source : page_scripts_) add(source);
}

void GtkShellWindow::load_page(const WindowConfig& config) {
  std::string path = config.url.empty() || config.url == "index.html" ? "/" : config.url;
  if (path.front() != '/') path = "/" + path;
  start_url_ = std::string(kAppOrigin) + path;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), start_url_.c_str());
}

void GtkShellWindow::deliver_event_text(const std::string& event, const std::string& payload_json) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "e", "s", event.c_str());
  g_variant_dict_insert(&dict, "p", "s", payload_json.c_str());
  webkit_web_view_call_async_javascript_function(
      WEBKIT_WEB_VIEW(view_), "window.__VELKAMO_IPC__ && window.__VELKAMO_IPC__.dispatch(e, p);", -1,
      g_variant_dict_end(&dict), nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string GtkShellWindow::url() const {
  const char* u = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_));
  return u ? u : "";
}

void GtkShellWindow::evaluate(const std::string& script, std::function<void(bool, std::string)> done) {
  auto* cb = new std::function<void(bool, std::string)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      WEBKIT_WEB_VIEW(view_), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::function<void(bool, std::string)>> cb(
            static_cast<std::function<void(bool, std::string)>*>(data));
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
        if (!v) {
          (*cb)(false, err ? err->message : "evaluation failed");
          if (err) g_error_free(err);
          return;
        }
        std::string out = "null";
        if (!jsc_value_is_undefined(v)) {
          char* json = jsc_value_to_json(v, 0);
          if (json) {
            out = json;
            g_free(json);
          }
        }
        g_object_unref(v);
        (*cb)(true, out);
      },
      cb);
}

gboolean GtkShellWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) {
  auto* win = static_cast<GtkShellWindow*>(self);
  InvokeRequest req;
  req.window_label = win->label();
  req.url = win->url();
  req.local = is_local_url(req.url);
  if (!req.local) return TRUE;  // no answer for pages that are not ours
  auto responder = std::make_shared<GtkResponder>(win->app_, reply, jsc_value_get_context(value));
  char* text = jsc_value_to_json(value, 0);
  Json msg = text ? Json::parse(text, nullptr, false) : Json();
  g_free(text);
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    responder->reject("malformed command message");
    return TRUE;
  }
  // A page the view has replaced may still be running; it steers nothing.
  std::uint64_t stamp = msg.contains("doc") && msg["doc"].is_number_unsigned() ? msg["doc"].get<std::uint64_t>() : 0;
  if (!win->documents_.accepts(stamp)) {
    responder->reject("the page has been replaced");
    return TRUE;
  }
  win->page_answers([win] { win->liveness_.heard(PageLiveness::Clock::now()); });
  req.command = msg["cmd"].get<std::string>();
  // The channel script sends the arguments as JSON text ("argsJson"): an
  // object posted as it is reaches us with its members in an order of the
  // engine's own. A bare "args" object is taken as it comes.
  if (auto it = msg.find("argsJson"); it != msg.end()) {
    Json args = it->is_string() ? Json::parse(it->get_ref<const std::string&>(), nullptr, false) : Json();
    if (args.is_discarded() || !it->is_string()) {
      responder->reject("malformed command message");
      return TRUE;
    }
    req.args = std::move(args);
    req.args_json = it->get<std::string>();
  } else if (msg.contains("args")) {
    req.args = msg["args"];
  }
  win->app_.handle_invoke(std::move(req), responder);
  return TRUE;
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
  auto* win = static_cast<GtkShellWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_local_url(uri)) {
    // The page this load makes gets a new stamp before it exists.
    win->documents_.begin_load();
    win->install_scripts();
    webkit_policy_decision_use(decision);
  } else {
    log::debug(kTarget, "navigation to {} refused", uri ? uri : "");
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// A page whose web process ended leaves an empty window that would still take
// the mouse: a transparent one lets it through at once, then the page is
// loaded again after a pause that grows; a page that keeps ending is given up
// (a transparent window is then hidden).
void GtkShellWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                               gpointer self) {
  auto* win = static_cast<GtkShellWindow*>(self);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                  ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                          : "was ended";
  log::error(kTarget, "the web process of window `{}` {}", win->label(), why);
  win->app_.page_reset(win->label());
  if (win->presenter_) win->presenter_->clear();
  win->loaded_ = false;
  win->forget_liveness();
  if (win->transparent_) (void)win->set_ignore_cursor_events(true);
  if (win->reload_source_) return;  // a reload is on its way already
  auto delay = win->recovery_.on_end(PageRecovery::Clock::now());
  if (!delay) {
    log::error(kTarget, "the page of window `{}` keeps failing; it is not loaded again", win->label());
    if (win->transparent_ && win->window_) win->hide();
    return;
  }
  log::info(kTarget, "loading the page of window `{}` again in {} ms", win->label(), delay->count());
  win->reload_source_ = g_timeout_add(
      static_cast<guint>(delay->count()),
      [](gpointer data) -> gboolean {
        auto* w = static_cast<GtkShellWindow*>(data);
        w->reload_source_ = 0;
        if (w->view_) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(w->view_), w->start_url_.c_str());
        return G_SOURCE_REMOVE;
      },
      win);
}

void GtkShellWindow::cancel_reload() {
  if (reload_source_) g_source_remove(reload_source_);
  reload_source_ = 0;
}

void GtkShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* win = static_cast<GtkShellWindow*>(self);
  // A new document starts with no listeners of its own, and shows nothing yet
  // of what the old one said it showed.
  if (event == WEBKIT_LOAD_STARTED) {
    win->app_.page_reset(win->label());
    // The new document has asked for the mouse no more than for anything else.
    win->loaded_ = false;
    win->forget_liveness();
    // Also starts watching the new document: a page can freeze as it loads.
    if (win->transparent_) (void)win->set_ignore_cursor_events(true);
  }
  if (event == WEBKIT_LOAD_COMMITTED) {
    win->documents_.committed();
    // A question put to the document that went is not this one's to answer.
    win->forget_liveness();
    win->watch_liveness();
  }
  if (event == WEBKIT_LOAD_FINISHED) {
    win->loaded_ = true;
    win->watch_liveness();
  }
}

// A page that holds the mouse is asked now and then whether it still answers
// (and WebKit says so when it notices); the answer decides whether its
// window takes the mouse. A page that lets the mouse through is watched
// slowly, so one that freezes is still ended and loaded again; until its
// load has finished with more patience. Nothing runs while the window is not on the screen (hidden,
// or iconified): a sprite nobody sees costs nothing.
void GtkShellWindow::watch_liveness() {
  const bool holds = page_holds_mouse();
  liveness_.set_loading(!loaded_);
  if (!transparent_ || !mapped_) {
    stop_liveness_ticks();
    return;
  }
  const auto every = liveness_.every(holds);
  if (liveness_source_ && liveness_every_ == every) return;
  stop_liveness_ticks();
  liveness_every_ = every;
  liveness_source_ = every >= std::chrono::seconds(1)
                         ? g_timeout_add_seconds(static_cast<guint>(every.count() / 1000), &on_liveness_tick, this)
                         : g_timeout_add(static_cast<guint>(every.count()), &on_liveness_tick, this);
}

// Whichever answer comes first (the question's, or a command of the page's
// own) gives a stuck page the mouse back.
void GtkShellWindow::page_answers(const std::function<void()>& record) {
  const bool was_stuck = liveness_.stuck();
  record();
  if (was_stuck && !liveness_.stuck()) {
    log::info(kTarget, "the page of window `{}` answers again", label());
    if (window_) apply_input_shape();
  }
}

void GtkShellWindow::stop_liveness_ticks() {
  if (liveness_source_) g_source_remove(liveness_source_);
  liveness_source_ = 0;
}

void GtkShellWindow::forget_liveness() {
  stop_liveness_ticks();
  const bool was_stuck = liveness_.stuck();
  liveness_.reset();
  if (was_stuck && window_) apply_input_shape();
}

gboolean GtkShellWindow::on_liveness_tick(gpointer self) {
  auto* win = static_cast<GtkShellWindow*>(self);
  const auto now = PageLiveness::Clock::now();
  const bool was_stuck = win->liveness_.stuck();
  switch (win->liveness_.tick(now, win->page_holds_mouse())) {
    case PageLiveness::Step::Ask: {
      win->liveness_.asked(now);
      std::weak_ptr<int> alive = win->alive_;
      // An error comes from a page that went away (its end resets all this).
      win->evaluate("return 0;", [win, alive](bool ok, std::string) {
        if (alive.expired() || !ok) return;
        win->page_answers([win] { win->liveness_.answered(); });
      });
      break;
    }
    case PageLiveness::Step::End:
      log::error(kTarget, "the page of window `{}` has not answered for {} s; its web process is ended",
                 win->label(), win->liveness_.unanswered_limit().count() / 1000);
      win->liveness_source_ = 0;
      webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(win->view_));
      return G_SOURCE_REMOVE;
    case PageLiveness::Step::Wait:
      break;
  }
  if (win->liveness_.stuck() != was_stuck) {
    // Also seen on a busy machine: worth a line, not an error.
    log::info(kTarget, "the page of window `{}` does not answer; the window lets the mouse through", win->label());
    win->apply_input_shape();
  }
  if (win->liveness_.every(win->page_holds_mouse()) == win->liveness_every_) return G_SOURCE_CONTINUE;
  // The pace changes: this source ends, and one at the new pace follows.
  win->liveness_source_ = 0;
  win->watch_liveness();
  return G_SOURCE_REMOVE;
}

void GtkShellWindow::on_responsive_changed(GObject*, GParamSpec*, gpointer self) {
  auto* win = static_cast<GtkShellWindow*>(self);
  if (!win->transparent_ || !win->view_) return;
  const bool responsive = webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(win->view_));
  const bool was_stuck = win->liveness_.stuck();
  win->liveness_.engine_says(responsive, PageLiveness::Clock::now());
  if (win->liveness_.stuck() != was_stuck) {
    if (win->liveness_.stuck())
      log::info(kTarget, "the web process of window `{}` is unresponsive; the window lets the mouse through",
                win->label());
    win->apply_input_shape();
  }
  win->watch_liveness();
}

}  // namespace velkamo::shell::gtk
