#include <gtest/gtest.h>

#include "shell/page_recovery.hpp"

using namespace velkamo::shell;
using namespace std::chrono_literals;

TEST(PageRecovery, DelaysGrowThenGiveUpAndOldEndsAreForgotten) {
  struct Step {
    std::chrono::seconds at;
    std::optional<std::chrono::milliseconds> delay;
  };
  const Step steps[] = {
      {0s, 300ms},          // first end: back soon
      {10s, 2000ms},        // second: later
      {20s, 5000ms},        // third: later still
      {30s, std::nullopt},  // fourth within the span: given up
      {299s, std::nullopt},
      // Ends five minutes old no longer count: 20 s, 30 s, 299 s and this one remain.
      {310s, std::nullopt},
      // 299 s, 310 s and this one.
      {330s, 5000ms},
      {1000s, 300ms},
  };
  PageRecovery r;
  auto t0 = PageRecovery::Clock::time_point{} + 1000s;
  for (const auto& s : steps) EXPECT_EQ(r.on_end(t0 + s.at), s.delay) << "at " << s.at.count() << " s";
}
