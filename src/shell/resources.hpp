#pragma once
// Native objects the pages hold by number (open files, stores). Numbers are
// never reused within a run.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velkamo::shell {

class Resource {
 public:
  virtual ~Resource() = default;
  // Runs when a page closes the handle.
  virtual void close() {}
};

class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<Resource> resource);
  // Adds a resource that belongs to one window's page, unless that page
  // holds `limit` of them already (then nothing).
  std::optional<std::uint32_t> add_owned(std::shared_ptr<Resource> resource, const std::string& owner,
                                         std::size_t limit);
  // Closes every resource of `owner` (its page went away or was reloaded).
  std::size_t close_owned(const std::string& owner);
  template <typename T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    std::lock_guard lock(mu_);
    auto it = items_.find(rid);
    return it == items_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }
  // False when the number names nothing.
  bool close(std::uint32_t rid);

 private:
  mutable std::mutex mu_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::shared_ptr<Resource>> items_;
  std::map<std::uint32_t, std::string> owners_;
};

// The table the whole process shares.
ResourceTable& resources();

}  // namespace velkamo::shell
