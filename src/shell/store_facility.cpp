// "store": the pages' side of the shared key-value stores. Each store file is
// held under one number for all pages; a page that loads a path that is open
// already gets the same number (and the options of the first load).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "shell/facilities.hpp"
#include "shell/facility_args.hpp"
#include "shell/log.hpp"
#include "shell/resources.hpp"
#include "shell/scope.hpp"
#include "shell/store.hpp"

namespace velkamo::shell {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Delay used when a page passes autoSave: true.
constexpr std::chrono::milliseconds kDefaultAutoSave{100};

// Saves stores a short while after their last change, on one thread that
// sleeps while nothing is due.
class AutoSaver {
 public:
  ~AutoSaver() { stop(); }
  // Keyed by the store's address, so a new change replaces its earlier deadline: changes at 0 ms
  // and 60 ms with a 100 ms delay give one save at 160 ms. The thread starts on the first
  // schedule; after stop() nothing is queued.
  void schedule(std::shared_ptr<Store> store, std::chrono::milliseconds delay) {
    {
      std::lock_guard lock(mu_);
      if (stopped_) return;
      due_[store.get()] = {Clock::now() + delay, std::move(store)};
      if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    }
    cv_.notify_one();
  }
  // Deadlines still pending are dropped rather than saved; on_exit covers them with save_dirty().
  // A second call finds the thread already joined.
  void stop() {
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Scans for the earliest deadline and waits until it or a notify, then re-checks from the top,
  // which handles spurious wakeups and newly earlier deadlines. The save runs unlocked so
  // schedule() is not held up by disk writes; a change made meanwhile queues a fresh entry.
  void loop() {
    std::unique_lock lock(mu_);
    while (!stopped_) {
      if (due_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto next = due_.begin();
      for (auto it = due_.begin(); it != due_.end(); ++it)
        if (it->second.first < next->second.first) next = it;
      if (Clock::now() < next->second.first) {
        cv_.wait_until(lock, next->second.first);
        continue;
      }
      auto store = std::move(next->second.second);
      due_.erase(next);
      lock.unlock();
      if (auto err = store->save()) log::error("velkamo::shell", "failed to save store: {}", *err);
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  // The shared_ptr keeps a store alive until its pending save has run.
  std::map<Store*, std::pair<Clock::time_point, std::shared_ptr<Store>>> due_;
  std::thread thread_;
  bool stopped_ = false;
};

// defaults feed the reset command; an empty auto_save means changes reach disk only on save or
// exit.
struct StoreHandle : Resource {
  std::shared_ptr<Store> store;
  OrderedJson defaults = OrderedJson::object();
  std::optional<std::chrono::milliseconds> auto_save;
};

class StoreFacility : public Facility {
 public:
  std::string key() const override { return "store"; }

  // Stopping joins the saver thread first, so its saves cannot overlap the final save of every
  // dirty store.
  void on_exit(App&) override {
    saver_.stop();
    stores().save_dirty();
  }

  bool handle(App& app, const InvokeRequest& req, const std::string& command, ResponderPtr r) override {
    const Json& a = req.args;
    if (command == "load") {
      r->resolve(load(app, a, page_document(req, "options"), command));
      return true;
    }
    if (command == "get_store") {
      r->resolve(get_store(app, arg_string(a, "path", command)));
      return true;
    }
    static const char* const kByHandle[] = {"get",    "set",   "has",   "delete", "keys",   "values",
                                            "entries", "length", "clear", "reset",  "reload", "save"};
    if (std::find(std::begin(kByHandle), std::end(kByHandle), command) == std::end(kByHandle)) return false;
    auto h = resources().get<StoreHandle>(arg_rid(a, command));
    if (!h) throw std::runtime_error("store not found");
    Store& s = *h->store;
    if (command == "get") {
      auto v = s.get(arg_string(a, "key", command));
      // Answers [value, found] so a stored null differs from an absent key: [null, true] versus
      // [null, false].
      r->resolve_document(OrderedJson::array({v ? *v : OrderedJson(), v.has_value()}));
    } else if (command == "set") {
      // Taken from the page's own text so its objects keep the page's member order.
      s.set(arg_string(a, "key", command), page_document(req, "value"));
      changed(*h);
      r->resolve(nullptr);
    } else if (command == "has") {
      r->resolve(s.has(arg_string(a, "key", command)));
    } else if (command == "delete") {
      bool had = s.remove(arg_string(a, "key", command));
      if (had) changed(*h);
      r->resolve(had);
    } else if (command == "keys") {
      r->resolve(s.keys());
    } else if (command == "values" || command == "entries") {
      OrderedJson out = OrderedJson::array();
      const OrderedJson all = s.entries();
      for (auto& [k, v] : all.items())
        out.push_back(command == "values" ? v : OrderedJson::array({k, v}));
      r->resolve_document(out);
    } else if (command == "length") {
      r->resolve(s.size());
    } else if (command == "clear") {
      s.clear();
      changed(*h);
      r->resolve(nullptr);
    } else if (command == "reset") {
      s.reset(h->defaults);
      changed(*h);
      r->resolve(nullptr);
    } else if (command == "reload") {
      // Replaces the in-memory content with the file, dropping unsaved changes, and schedules no
      // save.
      if (auto err = s.load()) throw std::runtime_error(*err);
      r->resolve(nullptr);
    } else {  // save
      if (auto err = s.save()) throw std::runtime_error(*err);
      r->resolve(nullptr);
    }
    return true;
  }

 private:
  // The store file for a page's path: relative paths lie in the application
  // configuration folder; the result must lie inside the file scope.
  static BeneathPath admitted(App& app, const std::string& path) {
    fs::path p(path);
    if (p.is_relative()) p = app.app_config_dir() / p;
    auto resolved = admit_file_beneath(app, p.string());
    if (!resolved) throw std::runtime_error(forbidden_path(path));
    return *resolved;
  }

  // The member `key` of the call's arguments with its objects in the order
  // the page wrote them; null when absent.
  static OrderedJson page_document(const InvokeRequest& req, const char* key) {
    // When args_json parses to an object it decides alone, and a missing key gives null; otherwise
    // the sorted args are converted, losing the page's order.
    if (!req.args_json.empty()) {
      OrderedJson args = OrderedJson::parse(req.args_json, nullptr, false);
      if (args.is_object()) return args.value(key, OrderedJson());
    }
    return req.args.is_object() ? OrderedJson(req.args.value(key, Json())) : OrderedJson();
  }

  Json load(App& app, const Json& a, const OrderedJson& options, const std::string& command) {
    std::string path = arg_string(a, "path", command);
    BeneathPath where = admitted(app, path);
    fs::path file = where.full();
    std::lock_guard lock(mu_);
    // A live handle for the path returns its existing id and this call's options are ignored; an
    // id whose resource is gone falls through and is replaced. The facility lock spans the open,
    // so pages loading one path at once share one id.
    if (auto it = rids_.find(file); it != rids_.end() && resources().get<StoreHandle>(it->second))
      return it->second;
    std::optional<std::string> err;
    auto store = stores().open(file, &err, where.root);
    if (!store) throw std::runtime_error(err.value_or("cannot open store " + path));
    auto h = std::make_shared<StoreHandle>();
    h->store = store;
    if (options.is_object()) {
      if (auto d = options.find("defaults"); d != options.end() && d->is_object()) h->defaults = *d;
      if (auto s = options.find("autoSave"); s != options.end()) {
        // Only true or an unsigned number enables saving: false, negative or fractional values
        // leave auto_save empty, and 0 saves on the saver's next pass.
        if (s->is_boolean() && s->get<bool>()) h->auto_save = kDefaultAutoSave;
        else if (s->is_number_unsigned()) h->auto_save = std::chrono::milliseconds(s->get<std::uint64_t>());
      }
    }
    // Defaults fill in what the file lacks.
    for (auto& [k, v] : h->defaults.items())
      if (!store->has(k)) store->set(k, v);
    // Defaults that were missing mark the store dirty without scheduling a save, so they reach
    // disk on save, a later auto-saved change, or exit.
    std::uint32_t rid = resources().add(h);
    rids_[file] = rid;
    return rid;
  }

  // Unlike load, this never opens or reads a file: it gives null unless the native side or an
  // earlier load holds the store, and the new handle has no defaults or auto-save.
  Json get_store(App& app, const std::string& path) {
    fs::path file = admitted(app, path).full();
    std::lock_guard lock(mu_);
    if (auto it = rids_.find(file); it != rids_.end() && resources().get<StoreHandle>(it->second))
      return it->second;
    // A store the native side opened is shared with the pages as it is.
    auto store = stores().find(file);
    if (!store) return nullptr;
    auto h = std::make_shared<StoreHandle>();
    h->store = store;
    std::uint32_t rid = resources().add(h);
    rids_[file] = rid;
    return rid;
  }

  void changed(const StoreHandle& h) {
    if (h.auto_save) saver_.schedule(h.store, *h.auto_save);
  }

  std::mutex mu_;
  // Entries are never erased; the lookups check the resource still exists before reusing an id.
  std::map<fs::path, std::uint32_t> rids_;
  AutoSaver saver_;
};

}  // namespace

std::unique_ptr<Facility> make_store_facility() { return std::make_unique<StoreFacility>(); }

}  // namespace velkamo::shell
