// The quarter-hour hide: the window goes and the sprite stops until the time
// is out or the user brings the window back. The time left is kept across a
// reload of the page, so a reload neither ends the hide nor loses it.

import { getCurrentWindow } from "../../../shell/window";
import { HIDDEN_UNTIL_KEY, HIDE_MS, remainingHide } from "../model/modes";
import { SingleTimer } from "../model/timerChain";

export interface HideHost {
  /** The page stops (true) or resumes (false) everything that moves. */
  setHidden(hidden: boolean): void;
  isHidden(): boolean;
}

export class QuarterHourHide {
  private readonly timer = new SingleTimer();

  constructor(private readonly host: HideHost) {}

  start(): void {
    try {
      localStorage.setItem(HIDDEN_UNTIL_KEY, String(Date.now() + HIDE_MS));
    } catch {
      // the timer still brings the window back in this page's life
    }
    this.hideFor(HIDE_MS);
  }

  /**
   * Ends the hide early or on time. `showWindow` is false when the window is
   * already shown again by someone else (the tray), which then only needs the
   * page to move again.
   */
  end(showWindow: boolean): void {
    this.timer.cancel();
    try {
      localStorage.removeItem(HIDDEN_UNTIL_KEY);
    } catch {
      // nothing to forget
    }
    if (showWindow)
      void getCurrentWindow()
        .show()
        .catch(() => undefined);
    this.host.setHidden(false);
  }

  /** The window was shown by someone else: a hide in course is over. */
  shownElsewhere(): void {
    if (this.host.isHidden()) this.end(false);
  }

  /** At the page's start: a hide that a reload interrupted goes on for the time left. */
  resume(): void {
    let stored: string | null = null;
    try {
      stored = localStorage.getItem(HIDDEN_UNTIL_KEY);
    } catch {
      return;
    }
    const left = remainingHide(stored, Date.now());
    if (left === null) return;
    if (left === 0) {
      this.end(true);
      return;
    }
    // The window may have been shown again since (a new run of the program):
    // hide it for the time that is left rather than show a frozen sprite.
    this.hideFor(left);
  }

  dispose(): void {
    this.timer.cancel();
  }

  private hideFor(ms: number): void {
    void getCurrentWindow()
      .hide()
      .catch(() => undefined);
    this.host.setHidden(true);
    this.timer.arm(ms, () => this.end(true));
  }
}
