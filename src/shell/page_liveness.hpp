#pragma once
// Whether a page still answers. A transparent window whose page holds the
// mouse would otherwise keep blocking the desktop for as long as the page is
// stuck: while it holds the mouse it is asked a trivial question now and
// then, and a page that leaves it unanswered (or that the web engine itself
// reports unresponsive) is taken for stuck until it answers again; leaving it
// unanswered for long, its web process is ended, and the crash recovery
// loads it anew.
// A page that lets the mouse through blocks nothing, but a frozen one would
// stay frozen for good: it is watched slowly. A running page sends commands
// of its own (its pointer loop, many a second), and each answers for it, so
// only a page that has been silent for a while is asked at all.
// A page that freezes while it loads (a media pipeline that locks up as the
// sprite's clips are opened) would never finish loading: it is watched too,
// with more patience, as a slow start on a busy machine must not be ended.
// Times are passed in, so the policy runs under a test clock.
#include <chrono>

namespace velkamo::shell {

class PageLiveness {
 public:
  using Clock = std::chrono::steady_clock;

  // A question unanswered this long makes the page stuck: a blocked mouse is
  // noticed at once, and a busy machine's pauses are not mistaken for it.
  static constexpr std::chrono::milliseconds kAnswerWithin{1500};
  // A question unanswered this much longer, the page is ended and loaded
  // again. Only a question of our own ends a page: the engine's word that it
  // waits on the page (given after a few seconds, also on a busy machine)
  // lets the mouse through, but proves too little to end a page.
  static constexpr std::chrono::seconds kEndAfter{10};
  // The same for a page that has not finished loading.
  static constexpr std::chrono::seconds kEndLoadingAfter{20};
  // How often the page is looked at: while it holds the mouse (or seems
  // stuck) often, so a blocked mouse is noticed at once; otherwise seldom.
  static constexpr std::chrono::milliseconds kFastEvery{250};
  static constexpr std::chrono::seconds kSlowEvery{3};
  // A page that lets the mouse through is asked only after this much silence.
  static constexpr std::chrono::seconds kQuietFor{3};

  enum class Step {
    Wait,   // a question is out and not yet late
    Ask,    // ask the page now (call `asked`)
    End,    // end the page's web process
  };

  // `holds_mouse`: whether the page's window takes the mouse now.
  Step tick(Clock::time_point now, bool holds_mouse) {
    if (!asking_) return fast(holds_mouse) || now - heard_at_ >= kQuietFor ? Step::Ask : Step::Wait;
    if (now - asked_at_ >= kAnswerWithin) mark_stuck();
    return now - asked_at_ >= unanswered_limit() ? Step::End : Step::Wait;
  }
  // How long a question may go unanswered before the page is ended.
  std::chrono::milliseconds unanswered_limit() const {
    return kAnswerWithin + (loading_ ? kEndLoadingAfter : kEndAfter);
  }
  // Whether the page is still loading; kept across `reset`.
  void set_loading(bool loading) { loading_ = loading; }
  // The time to the next tick.
  std::chrono::milliseconds every(bool holds_mouse) const {
    return fast(holds_mouse) ? kFastEvery : std::chrono::milliseconds(kSlowEvery);
  }
  bool fast(bool holds_mouse) const { return holds_mouse || stuck_; }
  void asked(Clock::time_point now) {
    asking_ = true;
    asked_at_ = now;
  }
  void answered() {
    asking_ = false;
    stuck_ = false;
  }
  // The page sent a command of its own: it runs, which answers any question.
  void heard(Clock::time_point now) {
    heard_at_ = now;
    answered();
  }
  // The web engine's own view, which it forms while it waits on the page.
  void engine_says(bool responsive, Clock::time_point now) {
    if (!responsive) mark_stuck();
    else if (!(asking_ && now - asked_at_ >= kAnswerWithin)) stuck_ = false;
  }
  // A new page (or none): nothing is known of it yet.
  void reset() {
    const bool loading = loading_;
    *this = PageLiveness();
    loading_ = loading;
  }

  bool stuck() const { return stuck_; }
  bool asking() const { return asking_; }

 private:
  void mark_stuck() { stuck_ = true; }

  bool asking_ = false;
  bool stuck_ = false;
  bool loading_ = false;
  Clock::time_point asked_at_{};
  Clock::time_point heard_at_{};
};

}  // namespace velkamo::shell
