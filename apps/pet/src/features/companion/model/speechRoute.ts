// Which engine reads a line aloud: the web view's speech synthesis when it
// has a voice for the language, otherwise the native speaker for Chinese and
// Japanese, so a line is never read with a voice of another language.

import type { Lang } from "./lines";
import { speechTag } from "./lines";

export type SpeechRoute = "web" | "native" | "none";

export function speechRoute(lang: Lang, hasWebSpeech: boolean, voiceLangs: readonly string[]): SpeechRoute {
  const primary = speechTag(lang).slice(0, 2).toLowerCase();
  const webHasVoice = voiceLangs.some((l) => l.toLowerCase().replace("_", "-").startsWith(primary));
  if (hasWebSpeech && (lang === "en" || webHasVoice)) return "web";
  return lang === "en" ? "none" : "native";
}
