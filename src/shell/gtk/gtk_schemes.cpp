// The app:// scheme (the embedded pages) and the asset:// scheme (local files
// the pages may read).
#include "shell/gtk/gtk_internal.hpp"
#include "shell/log.hpp"
#include "shell/page_assets.hpp"

namespace velkamo::shell::gtk {
namespace {

// Moves the body into a heap string whose buffer backs the GBytes without a copy; the free
// function deletes that string once the last reference to the bytes is dropped, so the body lives
// exactly as long as the stream needs it.
void finish_with(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string body,
                 const std::map<std::string, std::string>& headers) {
  auto* copy = new std::string(std::move(body));
  const std::size_t copy_size = copy->size();
  GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);  // the stream holds its own reference
  GObjectPtr<WebKitURISchemeResponse> owned(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(copy_size)));
  WebKitURISchemeResponse* response = owned.get();
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  if (!mime.empty()) webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  // Headers given this way replace the content type set above; repeat it.
  if (!mime.empty()) soup_message_headers_replace(h, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

// Both schemes are marked secure and CORS-enabled before their handlers are registered. The
// backend itself is passed as user data with no destroy notify, so it must outlive every request
// WebKit routes here.
void GtkBackend::register_schemes() {
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context_);
  for (const char* scheme : {kAppScheme, kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(sec, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, scheme);
  }
  webkit_web_context_register_uri_scheme(context_, kAppScheme, &GtkBackend::serve_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, kAssetScheme, &GtkBackend::serve_asset_scheme, this, nullptr);
}

namespace {

// Each scheme serves one host; any other names nothing of ours.
void refuse_unknown_host(WebKitURISchemeRequest* request) {
  GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
  webkit_uri_scheme_request_finish_error(request, err);
  g_error_free(err);
}

}  // namespace

void GtkBackend::serve_app_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* b = static_cast<GtkBackend*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  std::string path = parsed && g_uri_get_path(parsed) ? g_uri_get_path(parsed) : "/";
  std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  if (host != "localhost") {
    return refuse_unknown_host(request);
  }
  PageResponse r = serve_page(b->manifest(), path);
  // A missing page ends the request with a GIO not-found error rather than an HTTP 404 response.
  if (!r.found) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  std::map<std::string, std::string> headers;
  if (!r.csp.empty()) headers["Content-Security-Policy"] = r.csp;
  std::string mime = r.mime;
  // rfind with position 0 only tests for the prefix: "text/html" becomes
  // "text/html;charset=utf-8", while "image/png" is left unchanged.
  if (mime.rfind("text/", 0) == 0) mime += ";charset=utf-8";
  finish_with(request, 200, mime, std::move(r.body), headers);
}

void GtkBackend::serve_asset_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* b = static_cast<GtkBackend*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  std::string raw = parsed && g_uri_get_path(parsed) ? g_uri_get_path(parsed) : "/";
  std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  if (host != "localhost") {
    return refuse_unknown_host(request);
  }
  AssetRequest req;
  // The whole file path is one percent-encoded component behind the "/".
  req.path = percent_decode_lossy(raw.size() > 1 ? std::string_view(raw).substr(1) : std::string_view{});
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
    if (const char* range = soup_message_headers_get_one(h, "Range")) req.range = range;
  // The handler is copied under asset_mu_ so it can be swapped concurrently. The copy is then used
  // outside the lock and on the worker thread.
  std::function<AssetReply(const AssetRequest&)> handler;
  {
    std::lock_guard lock(b->asset_mu_);
    handler = b->asset_handler_;
  }
  // With no handler, the reply is 403 with AssetReply's default mime and an empty body. The
  // Access-Control-Allow-Origin header lets the page read that status instead of seeing a CORS
  // failure.
  if (!handler) {
    AssetReply reply;
    reply.status = 403;
    log::error(kTarget, "asset protocol not configured to allow the path: {}", req.path);
    reply.headers.emplace("Access-Control-Allow-Origin", "*");
    finish_with(request, reply.status, reply.mime, std::move(reply.body), reply.headers);
    return;
  }
  // Files are read off the main thread; the answer is given on it.
  g_object_ref(request);
  App* app = b->app_;
  app->spawn_files([app, request, handler = std::move(handler), req = std::move(req)] {
    // The reply sits in a shared_ptr so the main-thread closure can carry it without copying the
    // body, and finish_with can still move the body out.
    auto reply = std::make_shared<AssetReply>(handler(req));
    reply->headers.emplace("Access-Control-Allow-Origin", "*");
    app->run_on_main_thread([request, reply] {
      finish_with(request, reply->status, reply->mime, std::move(reply->body), reply->headers);
      g_object_unref(request);
    });
  });
}

}  // namespace velkamo::shell::gtk
