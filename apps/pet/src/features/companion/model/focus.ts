// The focus timer: 25 minutes of work, then 5 minutes of break.

import type { Moment } from "./moments";

export type FocusPhase = "idle" | "work" | "break";
export interface FocusState {
  phase: FocusPhase;
  deadline: number;
}

export const WORK_MS = 25 * 60_000;
export const BREAK_MS = 5 * 60_000;
export const FOCUS_TICK_MS = 1000;
export const WORK_OVER_ACTIONS = ["stretch", "celebrate", "cheer", "tail_wag", "jump"] as const;

export const idleFocus = (): FocusState => ({ phase: "idle", deadline: 0 });

/** Starts focus from idle (with its bubble), or ends it silently. */
export function toggleFocus(s: FocusState, now: number): { state: FocusState; moment: Moment | null } {
  if (s.phase !== "idle") return { state: idleFocus(), moment: null };
  return { state: { phase: "work", deadline: now + WORK_MS }, moment: { key: "focus.start", ms: 5000 } };
}

export function focusTick(s: FocusState, now: number): { state: FocusState; moment: Moment | null } {
  if (s.phase === "idle" || now < s.deadline) return { state: s, moment: null };
  if (s.phase === "work") {
    return { state: { phase: "break", deadline: now + BREAK_MS }, moment: { key: "focus.break", actions: WORK_OVER_ACTIONS, ms: 5000 } };
  }
  return { state: idleFocus(), moment: { key: "focus.done", ms: 5000 } };
}
