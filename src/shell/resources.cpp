/*
 * Keeps numbered resources under one mutex. add and add_owned hand out numbers that start at 1 and
 * only grow, and an owned entry is also recorded in owners_ so close_owned can find it by page.
 * Closing removes entries under the lock but calls close() only after releasing it.
 */
#include "shell/resources.hpp"

#include <vector>

namespace velkamo::shell {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mu_);
  std::uint32_t rid = next_++;
  items_[rid] = std::move(resource);
  return rid;
}

std::optional<std::uint32_t> ResourceTable::add_owned(std::shared_ptr<Resource> resource, const std::string& owner,
                                                      std::size_t limit) {
  std::lock_guard lock(mu_);
  std::size_t held = 0;
  // Counts by scanning every owner entry; with a limit of 0 every add fails.
  for (auto& [_, o] : owners_) held += o == owner;
  if (held >= limit) return std::nullopt;
  std::uint32_t rid = next_++;
  items_[rid] = std::move(resource);
  owners_[rid] = owner;
  return rid;
}

std::size_t ResourceTable::close_owned(const std::string& owner) {
  std::vector<std::shared_ptr<Resource>> gone;
  {
    std::lock_guard lock(mu_);
    for (auto it = owners_.begin(); it != owners_.end();) {
      if (it->second != owner) {
        ++it;
        continue;
      }
      auto item = items_.find(it->first);
      if (item != items_.end()) {
        gone.push_back(std::move(item->second));
        items_.erase(item);
      }
      // The owner entry goes even when its resource was already closed by number.
      it = owners_.erase(it);
    }
  }
  // Outside the lock, so a close() that calls back into the table cannot deadlock on mu_.
  for (auto& r : gone) r->close();
  return gone.size();
}

bool ResourceTable::close(std::uint32_t rid) {
  std::shared_ptr<Resource> r;
  {
    std::lock_guard lock(mu_);
    auto it = items_.find(rid);
    if (it == items_.end()) return false;
    r = std::move(it->second);
    items_.erase(it);
    // Dropping the owner too keeps add_owned from counting a closed resource against its limit.
    owners_.erase(rid);
  }
  r->close();
  return true;
}

ResourceTable& resources() {
  static ResourceTable table;
  return table;
}

}  // namespace velkamo::shell
