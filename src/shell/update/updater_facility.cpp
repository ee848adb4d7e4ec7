// "updater": checks the update endpoint, downloads the offered release
// archive, verifies its signature and replaces the installation.
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "shell/facilities.hpp"
#include "shell/facility_args.hpp"
#include "shell/fatal.hpp"
#include "shell/log.hpp"
#include "shell/update/install.hpp"
#include "shell/update/signature.hpp"

namespace velkamo::shell {
namespace {

namespace fs = std::filesystem;
using namespace update;
constexpr const char* kTarget = "velkamo::shell::updater";
constexpr const char* kProgressEvent = "updater://progress";

// Tests point a program they drive at their own service and key.
std::string test_override(const char* name, std::string fallback) {
  // The override applies only when the automation socket variable is set and non-empty and the
  // override variable itself is set.
  const char* automation = std::getenv("VELKAMO_AUTOMATION_SOCKET");
  const char* value = std::getenv(name);
  if (automation && *automation && value) return value;
  return fallback;
}

fs::path own_executable() {
  std::error_code ec;
  // The link resolves to the running binary even when started through another link or a relative
  // path.
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("cannot find the program's own path: " + ec.message());
  return exe;
}

// Owns one easy handle; h is null when curl_easy_init fails, and callers check that.
struct Curl {
  CURL* h = curl_easy_init();
  ~Curl() {
    if (h) curl_easy_cleanup(h);
  }
};

void common_options(CURL* c, const std::string& url, char* errbuf) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals, because requests run on threads started by app.spawn.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The first request may be http, already limited by refuse_url to loopback; redirects are
  // limited separately below.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect may only lead to https.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  // HTTP statuses of 400 and above become CURLE_HTTP_RETURNED_ERROR, which the callers turn into a
  // status message.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Velkamo-Updater");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // Cleared so network_error can tell whether curl wrote a message.
  errbuf[0] = 0;
}

std::string network_error(CURLcode rc, const char* errbuf) {
  return std::string("network error: ") + (errbuf[0] ? errbuf : curl_easy_strerror(rc));
}

// State for on_download: the open file, the byte limit (the announced size), bytes written, bytes
// not yet reported, and when the last progress event went out.
struct Download {
  FILE* file = nullptr;
  long long limit = 0;
  long long received = 0;
  bool too_large = false;
  bool started = false;
  long long pending = 0;
  // Starts at the clock's epoch, so the first chunk always sends a progress event.
  std::chrono::steady_clock::time_point last_report{};
  CURL* curl = nullptr;
  std::function<void(const char*, Json)> report;
};

size_t on_download(char* data, size_t size, size_t n, void* user) {
  auto* d = static_cast<Download*>(user);
  size_t len = size * n;
  if (!d->started) {
    d->started = true;
    curl_off_t length = -1;
    // An unknown length gives -1, which passes the limit check and is reported as null.
    curl_easy_getinfo(d->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > d->limit) {
      d->too_large = true;
      return 0;
    }
    d->report("Started", Json{{"contentLength", length >= 0 ? Json(length) : Json(nullptr)}});
  }
  // E.g. limit 1000, received 900, a 200-byte chunk: 1100 > 1000, so it stops. Returning 0 makes
  // curl abort the transfer.
  if (d->received + static_cast<long long>(len) > d->limit) {
    d->too_large = true;
    return 0;
  }
  if (std::fwrite(data, 1, len, d->file) != len) return 0;
  d->received += static_cast<long long>(len);
  d->pending += static_cast<long long>(len);
  // Chunks are gathered so the page is not flooded with events.
  auto now = std::chrono::steady_clock::now();
  if (now - d->last_report >= std::chrono::milliseconds(100)) {
    d->report("Progress", Json{{"chunkLength", d->pending}});
    d->pending = 0;
    d->last_report = now;
  }
  return len;
}

class UpdaterFacility : public Facility {
 public:
  std::string key() const override { return "updater"; }

  void init(App& app) override {
    const Json& settings = app.manifest().facility_settings;
    std::string endpoint, pubkey;
    // The first entry of "endpoints" is used; a missing or malformed setting leaves the endpoint
    // empty, which check() reports.
    if (auto it = settings.find("updater"); it != settings.end()) {
      if (auto e = it->find("endpoints"); e != it->end() && e->is_array() && !e->empty() && (*e)[0].is_string())
        endpoint = (*e)[0].get<std::string>();
      if (auto k = it->find("pubkey"); k != it->end() && k->is_string()) pubkey = k->get<std::string>();
    }
    endpoint_ = test_override("VELKAMO_UPDATE_ENDPOINT", endpoint);
    pubkey_ = test_override("VELKAMO_UPDATER_PUBKEY", pubkey);
    version_ = app.manifest().version;
    // A program that started from an updated installation lets the previous one go.
    try {
      // Any failure, such as a copy not installed from an archive, is ignored because there is
      // then nothing to remove.
      remove_previous(find_installation(own_executable(), user_can_write));
    } catch (const std::exception&) {
    }
  }

  bool handle(App& app, const InvokeRequest& req, const std::string& command, ResponderPtr r) override {
    if (command == "check") {
      // The request runs off the calling thread; the responder settles it from there.
      app.spawn([this, r] {
        try {
          r->resolve(check());
        } catch (const std::exception& e) {
          log::error(kTarget, "update check failed: {}", e.what());
          r->reject(e.what());
        }
      });
    } else if (command == "download_and_install") {
      Json id = req.args.contains("id") ? req.args["id"] : Json(nullptr);
      std::string label = req.window_label;
      {
        // busy_ is set before spawning, so a second request fails at once, and it is cleared at
        // the end of the task whatever the outcome.
        std::lock_guard lock(mu_);
        if (busy_) throw std::runtime_error("an update is already being installed");
        if (!pending_) throw std::runtime_error("no update has been found yet: check for one first");
        busy_ = true;
      }
      App* a = &app;
      app.spawn([this, a, r, id, label] {
        // Progress events are posted to the main thread and sent only to the window that asked,
        // tagged with its id.
        auto report = [a, id, label](const char* event, Json data) {
          Json payload{{"id", id}, {"event", event}, {"data", std::move(data)}};
          a->run_on_main_thread([a, label, payload] { a->emit_to(label, kProgressEvent, payload); });
        };
        try {
          download_and_install(report);
          r->resolve(nullptr);
        } catch (const std::exception& e) {
          log::error(kTarget, "update failed: {}", e.what());
          r->reject(e.what());
        }
        std::lock_guard lock(mu_);
        busy_ = false;
      });
    } else {
      return false;
    }
    return true;
  }

 private:
  Json check() {
    // The endpoint is checked against the same https rule as the archive address.
    if (endpoint_.empty()) throw std::runtime_error("no update endpoint is configured");
    if (auto refused = refuse_url(endpoint_)) throw std::runtime_error(*refused);
    Curl c;
    if (!c.h) throw std::runtime_error("network error: cannot start a request");
    char errbuf[CURL_ERROR_SIZE];
    std::string body;
    common_options(c.h, endpoint_, errbuf);
    curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, 30000L);
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) -> size_t {
      auto* out = static_cast<std::string*>(u);
      // A capturing-free lambda converts to the plain function pointer curl needs; answering 0
      // past 1 MiB makes curl abort.
      if (out->size() + s * n > (1u << 20)) return 0;  // an update document is small
      out->append(d, s * n);
      return s * n;
    });
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(c.h);
    if (rc == CURLE_HTTP_RETURNED_ERROR) {
      long status = 0;
      curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &status);
      throw std::runtime_error("the update endpoint answered status " + std::to_string(status));
    }
    if (rc != CURLE_OK) throw std::runtime_error(network_error(rc, errbuf));
    Json doc = Json::parse(body, nullptr, false);
    if (doc.is_discarded()) throw std::runtime_error("the update endpoint answered something that is not JSON");
    if (!doc.is_object() || !doc.contains("version") || !doc["version"].is_string())
      throw std::runtime_error("the update endpoint answered something that is not an update document");
    // Only the version is compared first, so an answer that is not newer needs no other fields.
    auto order = compare_versions(doc["version"].get<std::string>(), version_);
    if (!order) throw std::runtime_error("the update document's version is not a version: " + doc["version"].dump());
    // Nothing newer forgets any earlier offer, so a later download_and_install is refused.
    if (*order <= 0) {
      std::lock_guard lock(mu_);
      pending_.reset();
      return nullptr;
    }
    Release release = parse_release(doc);
    std::lock_guard lock(mu_);
    pending_ = release;
    return Json{{"version", release.version}, {"currentVersion", version_}, {"notes", release.notes},
                {"date", release.date}};
  }

  void download_and_install(const std::function<void(const char*, Json)>& report) {
    Release release;
    {
      std::lock_guard lock(mu_);
      // The offer is copied under the lock, so the rest works on its own copy.
      release = *pending_;
    }
    std::string why;
    // The key is parsed before any download, so a missing or broken key costs no traffic.
    auto key = parse_public_key_setting(pubkey_, &why);
    if (!key) throw std::runtime_error("updates cannot be verified: " + (pubkey_.empty() ? std::string("no update key is configured") : why));
    // Nothing is downloaded for an installation that cannot be replaced.
    Installation inst = find_installation(own_executable(), user_can_write);

    // E.g. /opt/velkamo gives /opt/.velkamo.download, beside the folders install_archive uses.
    fs::path archive = inst.root.parent_path() / ("." + inst.root.filename().string() + ".download");
    FILE* file = std::fopen(archive.c_str(), "w+b");
    if (!file) throw std::runtime_error("cannot store the download beside " + inst.root.string());
    // Closes and deletes the download file on every exit, thrown errors included.
    struct Cleanup {
      FILE* f;
      fs::path p;
      ~Cleanup() {
        std::fclose(f);
        std::error_code ec;
        fs::remove(p, ec);
      }
    } cleanup{file, archive};

    Curl c;
    if (!c.h) throw std::runtime_error("network error: cannot start a request");
    char errbuf[CURL_ERROR_SIZE];
    common_options(c.h, release.url, errbuf);
    // A stalled transfer ends; a slow but moving one may take its time.
    curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_TIME, 30L);
    Download d;
    d.file = file;
    d.limit = release.size;
    d.curl = c.h;
    d.report = report;
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, on_download);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &d);
    CURLcode rc = curl_easy_perform(c.h);
    // Checked before rc, because the abort from on_download shows up as a write error from curl.
    if (d.too_large) throw std::runtime_error("the update archive is larger than announced");
    if (rc == CURLE_HTTP_RETURNED_ERROR) {
      long status = 0;
      curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &status);
      throw std::runtime_error("the update download answered status " + std::to_string(status));
    }
    if (rc == CURLE_PARTIAL_FILE) throw std::runtime_error("the update download is incomplete");
    if (rc != CURLE_OK) throw std::runtime_error(network_error(rc, errbuf));
    // A shorter body than announced also fails, so the archive is exactly the size the signed
    // document named.
    if (d.received != release.size) throw std::runtime_error("the update download is incomplete");
    // These closing events complete the Started, Progress, Finished sequence even when the body
    // came in one quick chunk.
    if (!d.started) report("Started", Json{{"contentLength", nullptr}});
    if (d.pending) report("Progress", Json{{"chunkLength", d.pending}});
    report("Finished", Json::object());

    std::fflush(file);
    // The whole archive, at most kMaxArchiveBytes, is read into memory, because verify needs the
    // bytes in one piece.
    std::string bytes(static_cast<size_t>(d.received), '\0');
    std::rewind(file);
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
      throw std::runtime_error("cannot read the downloaded update back");
    if (auto bad = verify(*key, release.signature, bytes)) throw std::runtime_error(*bad);
    install_archive(inst, archive);
    // The program restarts from the new installation's binary.
    set_restart_executable((inst.root / "bin" / "velkamo").string());
    log::info(kTarget, "update {} installed in {}", release.version, inst.root.string());
  }

  // endpoint_, pubkey_ and version_ are set in init and only read afterwards; mu_ guards pending_
  // and busy_.
  std::string endpoint_, pubkey_, version_;
  std::mutex mu_;
  std::optional<Release> pending_;
  bool busy_ = false;
};

}  // namespace

std::unique_ptr<Facility> make_updater_facility() { return std::make_unique<UpdaterFacility>(); }

}  // namespace velkamo::shell
