#include <gtest/gtest.h>

#include <optional>

#include "shell/page_liveness.hpp"

using namespace velkamo::shell;
using namespace std::chrono_literals;
using Step = PageLiveness::Step;

namespace {
const auto t0 = PageLiveness::Clock::time_point{} + 1000s;
constexpr bool kHolds = true;    // the page's window takes the mouse
constexpr bool kPasses = false;  // it lets the mouse through
}

TEST(PageLiveness, AQuestionLeftUnansweredMakesThePageStuckUntilItAnswers) {
  PageLiveness p;
  EXPECT_EQ(p.tick(t0, kHolds), Step::Ask);
  p.asked(t0);
  // Not late yet: wait, and ask nothing more meanwhile.
  EXPECT_EQ(p.tick(t0 + 1000ms, kHolds), Step::Wait);
  EXPECT_FALSE(p.stuck());
  EXPECT_EQ(p.tick(t0 + 1600ms, kHolds), Step::Wait);
  EXPECT_TRUE(p.stuck());
  // The late answer frees it at once; the next tick asks again.
  p.answered();
  EXPECT_FALSE(p.stuck());
  EXPECT_EQ(p.tick(t0 + 1700ms, kHolds), Step::Ask);
}

TEST(PageLiveness, AQuestionUnansweredForLongEndsTheWebProcess) {
  PageLiveness p;
  p.asked(t0);
  EXPECT_EQ(p.tick(t0 + 2s, kHolds), Step::Wait);
  ASSERT_TRUE(p.stuck());
  // Counted from when the answer became late (1.5 s), not from the tick that saw it.
  EXPECT_EQ(p.tick(t0 + 11s, kHolds), Step::Wait);
  EXPECT_EQ(p.tick(t0 + 11500ms, kHolds), Step::End);
}

// A page frozen before its load finished is ended too, but a slow start on a
// busy machine gets longer; a new document of a page still loading keeps that.
TEST(PageLiveness, APageStillLoadingIsGivenLongerBeforeItIsEnded) {
  struct Case {
    bool loading;
    std::chrono::milliseconds waits_at, ends_at;
  };
  for (const Case& c : {Case{false, 11s, 11500ms}, Case{true, 21s, 21500ms}}) {
    PageLiveness p;
    p.set_loading(c.loading);
    p.reset();  // as for a document committed while loading
    EXPECT_EQ(p.tick(t0, kPasses), Step::Ask) << c.loading;
    p.asked(t0);
    EXPECT_EQ(p.tick(t0 + 2s, kPasses), Step::Wait) << c.loading;
    EXPECT_TRUE(p.stuck()) << c.loading;
    EXPECT_EQ(p.tick(t0 + c.waits_at, kPasses), Step::Wait) << c.loading;
    EXPECT_EQ(p.tick(t0 + c.ends_at, kPasses), Step::End) << c.loading;
  }
  // The load finishing while a question is out shortens the wait to the usual.
  PageLiveness p;
  p.set_loading(true);
  p.asked(t0);
  EXPECT_EQ(p.tick(t0 + 12s, kPasses), Step::Wait);
  p.set_loading(false);
  EXPECT_EQ(p.tick(t0 + 12s, kPasses), Step::End);
}

TEST(PageLiveness, TheEnginesWordCountsBothWaysButEndsNothing) {
  PageLiveness p;
  p.engine_says(false, t0);
  EXPECT_TRUE(p.stuck());
  // However long the engine waits, only a question of our own left unanswered ends the page.
  EXPECT_EQ(p.tick(t0 + 60s, kHolds), Step::Ask);
  p.asked(t0 + 60s);
  EXPECT_EQ(p.tick(t0 + 61s, kHolds), Step::Wait);
  p.answered();
  EXPECT_FALSE(p.stuck());
  p.engine_says(false, t0 + 70s);
  EXPECT_TRUE(p.stuck());
  p.engine_says(true, t0 + 71s);
  EXPECT_FALSE(p.stuck());

  // Responsive by the engine's word, but our own question is late: still stuck.
  p.asked(t0 + 80s);
  EXPECT_EQ(p.tick(t0 + 82s, kHolds), Step::Wait);
  p.engine_says(true, t0 + 82s);
  EXPECT_TRUE(p.stuck());

  // A new page starts with a clean slate.
  p.reset();
  EXPECT_FALSE(p.stuck());
  EXPECT_FALSE(p.asking());
  EXPECT_EQ(p.tick(t0 + 90s, kHolds), Step::Ask);
}

TEST(PageLiveness, APageThatLetsTheMouseThroughIsAskedOnlyAfterASilence) {
  PageLiveness p;
  EXPECT_EQ(p.every(kPasses), PageLiveness::kSlowEvery);
  EXPECT_EQ(p.every(kHolds), PageLiveness::kFastEvery);
  // A page that keeps sending commands of its own is never asked.
  for (auto t = t0; t < t0 + 60s; t += PageLiveness::kSlowEvery) {
    p.heard(t - 100ms);
    EXPECT_EQ(p.tick(t, kPasses), Step::Wait);
  }
  // Silent for a while, it is.
  p.heard(t0 + 60s);
  EXPECT_EQ(p.tick(t0 + 62s, kPasses), Step::Wait);
  EXPECT_EQ(p.tick(t0 + 63s, kPasses), Step::Ask);
  p.asked(t0 + 63s);
  // A command of its own answers the question as well as the answer would.
  p.heard(t0 + 63100ms);
  EXPECT_FALSE(p.asking());
  // Holding the mouse, it is asked at every tick, talking or not.
  EXPECT_EQ(p.tick(t0 + 63200ms, kHolds), Step::Ask);
}

TEST(PageLiveness, APageStuckWhileTheMousePassesThroughIsWatchedClosely) {
  PageLiveness p;
  p.asked(t0);
  EXPECT_EQ(p.tick(t0 + 1s, kPasses), Step::Wait);
  EXPECT_EQ(p.every(kPasses), PageLiveness::kSlowEvery);
  EXPECT_EQ(p.tick(t0 + 2s, kPasses), Step::Wait);
  EXPECT_TRUE(p.stuck());
  // Late, it is looked at often, so its end is not put off by a slow tick.
  EXPECT_EQ(p.every(kPasses), PageLiveness::kFastEvery);
  EXPECT_EQ(p.tick(t0 + 11400ms, kPasses), Step::Wait);
  EXPECT_EQ(p.tick(t0 + 11500ms, kPasses), Step::End);
  // The engine's word alone also speeds the watch up (and asks at once).
  PageLiveness q;
  q.heard(t0);
  q.engine_says(false, t0 + 1s);
  EXPECT_EQ(q.every(kPasses), PageLiveness::kFastEvery);
  EXPECT_EQ(q.tick(t0 + 1250ms, kPasses), Step::Ask);
}

// The whole watch as the window runs it: a tick at the pace the policy names,
// a page that talks until it freezes. A page that freezes while the mouse
// passes through is ended well within half a minute, however the freeze
// falls between the ticks; one that keeps talking is never asked anything.
TEST(PageLiveness, AFrozenPageIsEndedWithinHalfAMinuteAndATalkingOneNeverAsked) {
  for (auto freeze : {0ms, 1ms, 100ms, 1500ms, 2999ms, 3000ms, 4321ms}) {
    PageLiveness p;
    auto now = t0;
    const auto frozen_at = t0 + 20s + freeze;
    int questions = 0;
    std::optional<PageLiveness::Clock::time_point> ended;
    while (!ended && now < t0 + 120s) {
      // The running page's pointer loop talks every 60 ms; the frozen one says nothing.
      for (auto t = now - p.every(kPasses); t <= now; t += 60ms)
        if (t < frozen_at) p.heard(t);
      const auto step = p.tick(now, kPasses);
      if (step == Step::Ask) {
        ++questions;
        if (now < frozen_at) p.answered();  // a running page answers at once
        else p.asked(now);
      }
      if (step == Step::End) ended = now;
      now += p.every(kPasses);
    }
    ASSERT_TRUE(ended) << freeze.count();
    // Never sooner than a question left unanswered for the full time.
    EXPECT_GE(*ended - frozen_at, PageLiveness::kAnswerWithin + PageLiveness::kEndAfter) << freeze.count();
    EXPECT_LE(*ended - frozen_at, 20s) << freeze.count();
    EXPECT_EQ(questions, 1) << freeze.count();
  }
}
