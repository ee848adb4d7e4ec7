// What the sprite says: local lines by bond level, the nickname in front, the
// voice category of a trigger and the speech settings per language.

export const BUBBLE_LINE_COUNT = 8;
export const CLOSE_LINE_COUNT = 4;

export type Lang = "zh" | "ja" | "en";

const VOICE_CATEGORY = new Map<string, string>([
  ["click", "greet"],
  ["morning", "morning"],
  ["noon", "noon"],
  ["night", "night"],
  ["water_reminder", "water"],
  ["idle_long", "idle"],
]);

export function voiceCategory(trigger: string): string | undefined {
  return VOICE_CATEGORY.get(trigger);
}

/** The keys a local line is picked from: close-bond lines weigh more as the bond grows. */
export function localLineKeys(level = 1): string[] {
  const keys = Array.from({ length: BUBBLE_LINE_COUNT }, (_, i) => `bubble.${i}`);
  const close = Array.from({ length: CLOSE_LINE_COUNT }, (_, i) => `bubble.close.${i}`);
  if (level >= 3) keys.push(...close);
  if (level >= 4) keys.push(...close);
  return keys;
}

export function pickLocalBubbleLine(level: number, random: () => number, t: (key: string) => string): string {
  const keys = localLineKeys(level);
  const key = keys[Math.min(keys.length - 1, Math.floor(random() * keys.length))];
  const text = t(key);
  return text === key ? t("bubble.0") : text;
}

/** A line from the service counts only when it holds more than white space. */
export function usableServiceLine(text: unknown): string | null {
  return typeof text === "string" && text.trim() !== "" ? text : null;
}

const SEPARATOR: Record<Lang, string> = { zh: "，", ja: "、", en: ", " };

export function withNickname(text: string, nickname: string, lang: Lang): string {
  if (!nickname || !text || text.includes(nickname)) return text;
  return `${nickname}${SEPARATOR[lang] ?? ", "}${text}`;
}

export function speechTag(lang: Lang): string {
  return lang === "zh" ? "zh-CN" : lang === "ja" ? "ja-JP" : "en-US";
}

export const SPEECH_RATE = 1.05;

export function clamp01(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0;
}

export const CHATTER_MIN_MS = 12_000;
export const CHATTER_SPREAD_MS = 18_000;

export function chatterDelay(random: () => number): number {
  return CHATTER_MIN_MS + random() * CHATTER_SPREAD_MS;
}
