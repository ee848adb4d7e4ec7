#pragma once
// Which document of a web view may still command the program. Every page
// load the view lets through stamps the documents made after it with a new
// number; once a load has committed, a message stamped with an older number
// comes from a document that has been replaced but is still running (the web
// engine can keep the old one alive for a while after a reload under load)
// and is refused, so it cannot steer a window that now shows another page.
#include <cstdint>

namespace velkamo::shell {

class PageDocuments {
 public:
  // A load is let through: the number for the documents made from now on.
  std::uint64_t begin_load() { return ++newest_; }

  // The newest load has replaced the page.
  void committed() { current_ = newest_; }

  // Whether a message stamped `stamp` comes from the current page. A newer
  // stamp than the current one can only come from the page that replaces it.
  bool accepts(std::uint64_t stamp) {
    if (stamp < current_ || stamp > newest_) return false;
    current_ = stamp;
    return true;
  }

  // The number for documents made before any load was let through.
  std::uint64_t stamp() const { return newest_; }

 private:
  std::uint64_t newest_ = 0;
  std::uint64_t current_ = 0;
};

}  // namespace velkamo::shell
