// Feeding and chat: the rules between the user's action and what the sprite says.

import { readFeedCount } from "./stats";
import type { Moment } from "./moments";

export type FeedKind = "water" | "snack";
export const FEEDS_PER_DAY = 3;

export const FEED_ACTIONS: Record<FeedKind, readonly string[]> = {
  water: ["drink_water", "sit", "nod"],
  snack: ["play", "cheer", "clap", "tail_wag", "sit"],
};

/** A feeding: the count to store (none when full) and what the sprite says. */
export function feedOutcome(kind: FeedKind, stored: string | null): { next: number | null; moment: Moment } {
  const count = readFeedCount(stored);
  if (count >= FEEDS_PER_DAY) return { next: null, moment: { key: "bubble.feed.full", ms: 5000 } };
  return { next: count + 1, moment: { key: `bubble.feed.${kind}`, actions: FEED_ACTIONS[kind], ms: 5000 } };
}

export const CHAT_MAX_CHARS = 200;
export const CHAT_SENT_ACTIONS = ["think", "nod", "look_around", "sit"] as const;
export const CHAT_ANSWERED_ACTIONS = ["wave", "heart_hands", "tail_wag", "nod", "clap"] as const;

/** The message to send, or null when there is nothing to send or a request is pending. */
export function chatMessage(input: string, pending: boolean): string | null {
  const m = input.trim();
  return m === "" || pending ? null : m;
}

/** The local date and time as the chat request sends it. */
export function chatClientTime(now: Date, lang: string): string {
  return now.toLocaleString(lang === "zh" ? "zh-CN" : "en-US", {
    weekday: "long",
    year: "numeric",
    month: "long",
    day: "numeric",
    hour: "2-digit",
    minute: "2-digit",
    hour12: false,
  });
}

export type ChatOutcome = { kind: "answer"; text: string } | { kind: "quota" } | { kind: "fail" };

/** A chat answer read as what to show; anything unexpected is a failure. */
export function chatOutcome(body: unknown): ChatOutcome {
  if (!body || typeof body !== "object") return { kind: "fail" };
  const b = body as { ok?: unknown; text?: unknown; reason?: unknown };
  if (b.ok === true && typeof b.text === "string" && b.text !== "") return { kind: "answer", text: b.text };
  return b.reason === "quota" ? { kind: "quota" } : { kind: "fail" };
}
