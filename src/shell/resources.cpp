#include "shell/resources.hpp"

namespace velkamo::shell {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mu_);
  std::uint32_t rid = next_++;
  items_[rid] = std::move(resource);
  return rid;
}

bool ResourceTable::close(std::uint32_t rid) {
  std::shared_ptr<Resource> r;
  {
    std::lock_guard lock(mu_);
    auto it = items_.find(rid);
    if (it == items_.end()) return false;
    r = std::move(it->second);
    items_.erase(it);
  }
  r->close();
  return true;
}

ResourceTable& resources() {
  static ResourceTable table;
  return table;
}

}  // namespace velkamo::shell
