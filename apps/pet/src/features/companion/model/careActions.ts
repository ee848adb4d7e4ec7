// Focus, feeding and chat as the overlay runs them. None of them checks the
// mode: the controller refuses reactions while the sprite is quiet, and the
// bubble is read aloud only when the sprite may speak.

import { chatMessage, chatOutcome, CHAT_ANSWERED_ACTIONS, CHAT_SENT_ACTIONS, feedOutcome, type FeedKind } from "./care";
import { FOCUS_TICK_MS, focusTick, idleFocus, toggleFocus, type FocusState } from "./focus";
import type { Moment } from "./moments";
import type { Timers } from "./schedule";
import type { CompanionEvent } from "./stats";
import { feedKey } from "./stats";

export interface CarePorts {
  timers: Timers;
  today: () => string;
  store: { getItem(k: string): string | null; setItem(k: string, v: string): void };
  /** A moment's reaction and bubble; `speak` asks for reading aloud. */
  say: (m: Moment, speak: boolean) => void;
  playFeedReaction: (actions: readonly string[]) => void;
  recordInteraction: (e: CompanionEvent) => Promise<void>;
  refreshStats: () => void;
  armStatsAutoHide: () => void;
  postChat: (message: string) => Promise<unknown>;
  onFocusPhase: (phase: FocusState["phase"]) => void;
}

export function createCare(p: CarePorts) {
  let focus = idleFocus();
  let ticker: unknown = null;
  let pending = false;

  const setFocus = (next: FocusState) => {
    const changed = next.phase !== focus.phase;
    focus = next;
    if (!changed) return;
    if (ticker !== null) p.timers.clearTimeout(ticker);
    ticker = null;
    if (focus.phase !== "idle") tick();
    p.onFocusPhase(focus.phase);
  };
  function tick() {
    ticker = p.timers.setTimeout(() => {
      ticker = null;
      const r = focusTick(focus, p.timers.now());
      if (r.moment) p.say(r.moment, true);
      if (r.state !== focus) setFocus(r.state);
      if (focus.phase !== "idle" && ticker === null) tick();
    }, FOCUS_TICK_MS);
  }

  return {
    get focusPhase() {
      return focus.phase;
    },
    get chatPending() {
      return pending;
    },
    toggleFocus() {
      const r = toggleFocus(focus, p.timers.now());
      setFocus(r.state);
      if (r.moment) p.say(r.moment, true);
    },
    async feed(kind: FeedKind) {
      const key = feedKey(kind, p.today());
      const out = feedOutcome(kind, p.store.getItem(key));
      if (out.next === null) {
        p.say(out.moment, true);
        return;
      }
      p.store.setItem(key, String(out.next));
      if (out.moment.actions) p.playFeedReaction(out.moment.actions);
      p.say({ ...out.moment, actions: undefined }, true);
      p.armStatsAutoHide();
      await p.recordInteraction("feed");
      p.refreshStats();
    },
    /** Sends the typed message; returns false when nothing was sent. */
    async sendChat(input: string): Promise<boolean> {
      const message = chatMessage(input, pending);
      if (message === null) return false;
      pending = true;
      p.say({ key: "panel.thinking", actions: CHAT_SENT_ACTIONS, ms: 20_000 }, false);
      let outcome;
      try {
        outcome = chatOutcome(await p.postChat(message));
      } catch {
        outcome = { kind: "fail" as const };
      }
      if (outcome.kind === "answer") {
        p.say({ text: outcome.text, actions: CHAT_ANSWERED_ACTIONS, ms: 12_000 }, true);
        void p.recordInteraction("chat");
      } else p.say({ key: outcome.kind === "quota" ? "panel.chatQuota" : "panel.chatFail", ms: 6000 }, false);
      pending = false;
      p.armStatsAutoHide();
      return true;
    },
    dispose() {
      if (ticker !== null) p.timers.clearTimeout(ticker);
      ticker = null;
    },
  };
}
