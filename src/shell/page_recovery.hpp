#pragma once
// When to load a page again after its web process ended: soon the first time,
// later each time after, and not at all once it keeps ending. Times are
// passed in, so the policy runs under a test clock.
#include <chrono>
#include <deque>
#include <optional>

namespace velkamo::shell {

class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  // Ends within this span count together.
  static constexpr std::chrono::seconds kSpan{300};

  // The delay before the page is loaded again after an end at `now`, or
  // nothing when it ended too often within the span (give up).
  std::optional<std::chrono::milliseconds> on_end(Clock::time_point now) {
    while (!ends_.empty() && now - ends_.front() >= kSpan) ends_.pop_front();
    ends_.push_back(now);
    static constexpr std::chrono::milliseconds kDelays[] = {std::chrono::milliseconds(300),
                                                            std::chrono::milliseconds(2000),
                                                            std::chrono::milliseconds(5000)};
    std::size_t n = ends_.size();
    if (n > std::size(kDelays)) return std::nullopt;
    return kDelays[n - 1];
  }

 private:
  std::deque<Clock::time_point> ends_;
};

}  // namespace velkamo::shell
