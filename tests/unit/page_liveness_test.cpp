#include <gtest/gtest.h>

#include "shell/page_liveness.hpp"

using namespace velkamo::shell;
using namespace std::chrono_literals;
using Step = PageLiveness::Step;

namespace {
const auto t0 = PageLiveness::Clock::time_point{} + 1000s;
}

TEST(PageLiveness, AQuestionLeftUnansweredMakesThePageStuckUntilItAnswers) {
  PageLiveness p;
  EXPECT_EQ(p.tick(t0), Step::Ask);
  p.asked(t0);
  // Not late yet: wait, and ask nothing more meanwhile.
  EXPECT_EQ(p.tick(t0 + 1000ms), Step::Wait);
  EXPECT_FALSE(p.stuck());
  EXPECT_EQ(p.tick(t0 + 1600ms), Step::Wait);
  EXPECT_TRUE(p.stuck());
  // The late answer frees it at once; the next tick asks again.
  p.answered();
  EXPECT_FALSE(p.stuck());
  EXPECT_EQ(p.tick(t0 + 1700ms), Step::Ask);
}

TEST(PageLiveness, AQuestionUnansweredForLongEndsTheWebProcess) {
  PageLiveness p;
  p.asked(t0);
  EXPECT_EQ(p.tick(t0 + 2s), Step::Wait);
  ASSERT_TRUE(p.stuck());
  // Counted from when the answer became late (1.5 s), not from the tick that saw it.
  EXPECT_EQ(p.tick(t0 + 11s), Step::Wait);
  EXPECT_EQ(p.tick(t0 + 11500ms), Step::End);
}

TEST(PageLiveness, TheEnginesWordCountsBothWaysButEndsNothing) {
  PageLiveness p;
  p.engine_says(false, t0);
  EXPECT_TRUE(p.stuck());
  // However long the engine waits, only a question of our own left unanswered ends the page.
  EXPECT_EQ(p.tick(t0 + 60s), Step::Ask);
  p.asked(t0 + 60s);
  EXPECT_EQ(p.tick(t0 + 61s), Step::Wait);
  p.answered();
  EXPECT_FALSE(p.stuck());
  p.engine_says(false, t0 + 70s);
  EXPECT_TRUE(p.stuck());
  p.engine_says(true, t0 + 71s);
  EXPECT_FALSE(p.stuck());

  // Responsive by the engine's word, but our own question is late: still stuck.
  p.asked(t0 + 80s);
  EXPECT_EQ(p.tick(t0 + 82s), Step::Wait);
  p.engine_says(true, t0 + 82s);
  EXPECT_TRUE(p.stuck());

  // A new page starts with a clean slate.
  p.reset();
  EXPECT_FALSE(p.stuck());
  EXPECT_FALSE(p.asking());
  EXPECT_EQ(p.tick(t0 + 90s), Step::Ask);
}
