/*
 * Keeps each store as an ordered JSON object behind one mutex with a dirty flag, plus a
 * process-wide registry that hands out one shared Store per resolved path. Once confine()
 * succeeds, every read and write walks from the admitting root instead of using the plain path.
 * The registry loads a store on first open and saves dirty stores on request, copying its list
 * first so no file write runs under its lock.
 */
#include "shell/store.hpp"

#include "shell/atomic_file.hpp"
#include "shell/scope.hpp"

namespace velkamo::shell {

// Sets must_confine_ even when beneath() fails, so such a store then refuses load() and save().
// Only the first successful confinement is kept; a later root is ignored and the call returns
// true.
bool Store::confine(const std::filesystem::path& root) {
  std::lock_guard lock(mu_);
  must_confine_ = true;
  if (!confined_) confined_ = beneath(root, path_);
  return confined_.has_value();
}

// Copies the confinement under the lock, reads and parses with it released, then relocks to
// install the result. A missing file empties the store and clears dirty_, while a read or parse
// error leaves data_ and dirty_ untouched.
std::optional<std::string> Store::load() {
  std::string text;
  std::error_code ec;
  std::optional<BeneathPath> confined;
  {
    std::lock_guard lock(mu_);
    if (must_confine_ && !confined_) return "forbidden path: " + path_.string();
    confined = confined_;
  }
  bool present = confined ? beneath_ops::exists(*confined) : std::filesystem::exists(path_, ec);
  if (!present) {
    std::lock_guard lock(mu_);
    data_ = OrderedJson::object();
    dirty_ = false;
    return std::nullopt;
  }
  if (confined) {
    if (auto err = beneath_ops::read_all(*confined, text)) return "cannot read store: " + *err;
  } else if (auto err = read_file(path_, text)) {
    return "cannot read " + path_.string() + ": " + *err;
  }
  // Drops these three bytes only when they open the text; rfind with position 0 checks nothing
  // else.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  OrderedJson parsed = OrderedJson::parse(text, nullptr, false);
  if (parsed.is_discarded()) return "cannot parse " + path_.string() + ": not JSON";
  if (!parsed.is_object()) return "cannot parse " + path_.string() + ": not a JSON object";
  std::lock_guard lock(mu_);
  data_ = std::move(parsed);
  dirty_ = false;
  return std::nullopt;
}

std::optional<OrderedJson> Store::get(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

void Store::set(const std::string& key, OrderedJson value) {
  std::lock_guard lock(mu_);
  data_[key] = std::move(value);
  dirty_ = true;
}

bool Store::remove(const std::string& key) {
  std::lock_guard lock(mu_);
  bool had = data_.erase(key) > 0;
  dirty_ = dirty_ || had;
  return had;
}

bool Store::has(const std::string& key) const {
  std::lock_guard lock(mu_);
  return data_.contains(key);
}

std::vector<std::string> Store::keys() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (auto& [k, _] : data_.items()) out.push_back(k);
  return out;
}

OrderedJson Store::entries() const {
  std::lock_guard lock(mu_);
  return data_;
}

std::size_t Store::size() const {
  std::lock_guard lock(mu_);
  return data_.size();
}

void Store::clear() {
  std::lock_guard lock(mu_);
  data_ = OrderedJson::object();
  dirty_ = true;
}

void Store::reset(const OrderedJson& defaults) {
  std::lock_guard lock(mu_);
  // A non-object default such as an array or null leaves an empty object, so data_ stays an
  // object.
  data_ = defaults.is_object() ? defaults : OrderedJson::object();
  dirty_ = true;
}

std::string Store::serialize(const OrderedJson& object) {
  // Indent 2, non-ASCII kept as is, and invalid UTF-8 replaced rather than thrown.
  return object.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string Store::serialize(const Json& object) {
  return object.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> Store::save() {
  std::lock_guard lock(mu_);
  // Serialised under the lock so concurrent saves land in call order.
  if (must_confine_ && !confined_) return "forbidden path: " + path_.string();
  if (auto err = confined_ ? beneath_ops::write_atomic(*confined_, serialize(data_))
                           : write_file_atomic(path_, serialize(data_)))
    return err;
  // Reached only after a successful write; a failed save stays dirty for save_dirty() to retry.
  dirty_ = false;
  return std::nullopt;
}

bool Store::dirty() const {
  std::lock_guard lock(mu_);
  return dirty_;
}

std::filesystem::path StoreRegistry::canonical_key(const std::filesystem::path& path) { return resolve_path(path); }

// Resolves the key before locking, then holds the registry lock through confine and load, so
// callers of one path always share one store. An existing store is confined on each call with a
// root, which also binds a store first opened without one. A store that fails to load is not
// recorded, so the next open reads again.
std::shared_ptr<Store> StoreRegistry::open(const std::filesystem::path& path, std::optional<std::string>* error,
                                           const std::optional<std::filesystem::path>& root) {
  auto key = canonical_key(path);
  std::lock_guard lock(mu_);
  // The canonical key resolves links: a folder swapped for a link to
  // elsewhere makes the key fall outside `root`, and such a store is refused.
  auto refuse = [&]() -> std::shared_ptr<Store> {
    if (error) *error = "forbidden path: " + path.string();
    return nullptr;
  };
  if (auto it = stores_.find(key); it != stores_.end()) {
    if (root && !it->second->confine(*root)) return refuse();
    return it->second;
  }
  auto store = std::make_shared<Store>(key);
  if (root && !store->confine(*root)) return refuse();
  if (auto err = store->load()) {
    if (error) *error = err;
    return nullptr;
  }
  stores_[key] = store;
  return store;
}

std::shared_ptr<Store> StoreRegistry::find(const std::filesystem::path& path) {
  auto key = canonical_key(path);
  std::lock_guard lock(mu_);
  auto it = stores_.find(key);
  return it == stores_.end() ? nullptr : it->second;
}

// Copies the list under the registry lock and saves outside it, so a slow write never blocks
// open() or find().
void StoreRegistry::save_dirty() {
  std::vector<std::shared_ptr<Store>> all;
  {
    std::lock_guard lock(mu_);
    for (auto& [_, s] : stores_) all.push_back(s);
  }
  for (auto& s : all)
    if (s->dirty()) s->save();
}

StoreRegistry& stores() {
  static StoreRegistry registry;
  return registry;
}

}  // namespace velkamo::shell
