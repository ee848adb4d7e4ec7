export type LanguageCode = "en" | "zh" | "ja";

/** The table that answers a key the current language lacks. */
export const fallbackLanguage: LanguageCode = "en";

const LANGUAGE_KEY = "language";
const AUTO_DETECTED_KEY = "languageAutoDetected";

/**
 * Reduces any language tag to one of the three codes by a plain prefix test,
 * so traditional Chinese tags get the simplified table and "auto" gets English.
 */
export function normalizeLanguage(tag?: string | null): LanguageCode {
  const lower = (tag ?? "").toLowerCase();
  if (lower.startsWith("zh")) return "zh";
  if (lower.startsWith("ja")) return "ja";
  return "en";
}

function detectionCandidate(): string | undefined {
  const nav = navigator as Navigator & { userLanguage?: string };
  const first = nav.languages?.find((l) => typeof l === "string" && l !== "");
  if (first !== undefined) return first;
  // An empty single preferred language still counts as an answer.
  if (nav.language !== undefined && nav.language !== null) return nav.language;
  return nav.userLanguage ?? undefined;
}

/**
 * The page language: the remembered one when there is one, else detected from
 * the web view once per profile and remembered as automatically detected.
 */
export function getPreferredLanguage(): LanguageCode {
  const stored = localStorage.getItem(LANGUAGE_KEY);
  if (stored) return normalizeLanguage(stored);
  const code = normalizeLanguage(detectionCandidate());
  localStorage.setItem(LANGUAGE_KEY, code);
  localStorage.setItem(AUTO_DETECTED_KEY, "true");
  return code;
}

export const languageStorageKeys = { language: LANGUAGE_KEY, autoDetected: AUTO_DETECTED_KEY } as const;
