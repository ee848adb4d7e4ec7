// Addresses of the companion service. Pure: the base comes in as an argument.

/** The service's own origin; the web sign-in site lives there too. */
export const DEFAULT_SERVICE_ORIGIN = "https://api.velkamo.app";
export const DEFAULT_API_BASE = `${DEFAULT_SERVICE_ORIGIN}/api`;

/**
 * The base every path is appended to. No value from the build means the built-in
 * default; an empty value stays empty (paths then resolve against the page's own
 * origin); one trailing "/" is dropped, so "…//" keeps one.
 */
export function resolveApiBase(value: string | undefined): string {
  if (value === undefined) return DEFAULT_API_BASE;
  return value.endsWith("/") ? value.slice(0, -1) : value;
}

const enc = encodeURIComponent;

export const paths = {
  login: () => "/auth/login",
  desktopPoll: (code: string) => `/auth/desktop/poll?code=${enc(code)}`,
  spriteList: () => "/sprite",
  spriteManifest: (id: string) => `/sprite/${enc(id)}/manifest`,
  activeSprite: () => "/sprite/desktop/active",
  chat: () => "/sprite/chat",
  weather: (city?: string | null) => (city ? `/sprite/weather?city=${enc(city)}` : "/sprite/weather"),
  // Pet ids travel as they are: the service takes them unencoded.
  petManifest: (id: string) => `/pet/${id}/manifest`,
  petBubble: (id: string, locale?: string | null) => `/pet/${id}/bubble${locale ? `?locale=${enc(locale)}` : ""}`,
};

export type Provider = "google" | "wechat";

/** The language segment of the web sign-in page. */
export function siteLanguage(language: string | null | undefined): "zh" | "ja" | "en" {
  if (language?.startsWith("zh")) return "zh";
  if (language?.startsWith("ja")) return "ja";
  return "en";
}

/** The web sign-in page for a code; the code is letters, digits and "-" only. */
export function signInPageUrl(siteOrigin: string, language: string | null | undefined, code: string, provider: Provider) {
  return `${siteOrigin}/${siteLanguage(language)}/auth?desktop_code=${code}&provider=${provider}`;
}

export interface RandomSource {
  randomUUID?: () => string;
  getRandomValues?: (array: Uint8Array<ArrayBuffer>) => Uint8Array<ArrayBuffer>;
}

/**
 * A one-time code from the cryptographic source: a random UUID, or one built
 * from random bytes where randomUUID is missing. Without any cryptographic
 * source there is no code (a guessable one would let others collect the session).
 */
export function makeSignInCode(source: RandomSource | undefined): string {
  if (source?.randomUUID) return source.randomUUID();
  if (source?.getRandomValues) {
    const b = source.getRandomValues(new Uint8Array(16));
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    const h = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
    return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
  }
  throw new Error("no cryptographic random source");
}
