#pragma once
// Key-value stores kept as JSON files. One store per canonical file path,
// shared by the native side and every page, so writes of different keys from
// different windows all land in the same document. Values keep the member
// order they were given: what the native side sets is sorted already, what a
// page sets keeps the page's order.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/beneath.hpp"
#include "shell/json.hpp"

namespace velkamo::shell {

class Store {
 public:
  explicit Store(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }

  // From now on the file is read and written only by a walk from `root`
  // (the folder that admitted it), never through a link out of it.
  // Returns false when the file does not lie beneath `root` (its canonical
  // path left the folder through a link); such a store never touches disk.
  bool confine(const std::filesystem::path& root);

  // Loads the file when it exists; a missing file gives an empty store.
  // Returns an error text when the file exists but cannot be read or parsed.
  std::optional<std::string> load();

  std::optional<OrderedJson> get(const std::string& key) const;
  void set(const std::string& key, OrderedJson value);
  bool remove(const std::string& key);
  bool has(const std::string& key) const;
  std::vector<std::string> keys() const;
  OrderedJson entries() const;  // the whole object
  std::size_t size() const;
  void clear();
  // Replaces the content with `defaults`.
  void reset(const OrderedJson& defaults);

  // Writes the whole file atomically: two-space indentation, object members
  // in the order they were set, no line break at the end.
  std::optional<std::string> save();
  bool dirty() const;

  // The file form of a store's content.
  static std::string serialize(const OrderedJson& object);
  // The same form for a document the native side rewrites itself (its
  // objects sorted).
  static std::string serialize(const Json& object);

 private:
  mutable std::mutex mu_;
  std::filesystem::path path_;
  std::optional<BeneathPath> confined_;
  // Set once any caller asked for confinement; an unconfinable store then
  // refuses to read or write rather than following the link.
  bool must_confine_ = false;
  OrderedJson data_ = OrderedJson::object();
  bool dirty_ = false;
};

class StoreRegistry {
 public:
  // The store for `path` (made absolute and canonical, symlinks resolved for
  // the part that exists), loading it on first use.
  // With `root`, a new store is confined to it before its first load.
  std::shared_ptr<Store> open(const std::filesystem::path& path, std::optional<std::string>* error = nullptr,
                              const std::optional<std::filesystem::path>& root = std::nullopt);
  std::shared_ptr<Store> find(const std::filesystem::path& path);
  // Saves every store with unsaved changes.
  void save_dirty();

  static std::filesystem::path canonical_key(const std::filesystem::path& path);

 private:
  std::mutex mu_;
  std::map<std::filesystem::path, std::shared_ptr<Store>> stores_;
};

// The registry the whole process shares.
StoreRegistry& stores();

}  // namespace velkamo::shell
