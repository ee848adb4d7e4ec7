import { getPreferredLanguage, normalizeLanguage } from "./language";

describe("normalizeLanguage", () => {
  it.each<[string | undefined | null, string]>([
    ["zh-CN", "zh"],
    ["ZH-tw", "zh"],
    ["zh_HK", "zh"],
    ["zh-Hant", "zh"],
    ["zhx", "zh"],
    ["ja-JP", "ja"],
    ["JA", "ja"],
    ["en-GB", "en"],
    ["fr", "en"],
    ["de-DE", "en"],
    ["", "en"],
    [undefined, "en"],
    [null, "en"],
    ["auto", "en"],
  ])("%j gives %s", (tag, code) => {
    expect(normalizeLanguage(tag)).toBe(code);
  });
});

describe("getPreferredLanguage", () => {
  function setNavigator(languages: string[] | undefined, language: string | undefined, userLanguage?: string) {
    vi.spyOn(navigator, "languages", "get").mockReturnValue(languages as unknown as readonly string[]);
    vi.spyOn(navigator, "language", "get").mockReturnValue(language as string);
    Object.defineProperty(navigator, "userLanguage", { value: userLanguage, configurable: true });
  }

  beforeEach(() => localStorage.clear());
  afterEach(() => vi.restoreAllMocks());

  it.each<[string, string[] | undefined, string | undefined, string | undefined, string]>([
    ["skips an empty first preferred language", ["", "ja-JP", "en-US"], "en-US", undefined, "ja"],
    ["falls back to the single preferred language", [], "zh-TW", undefined, "zh"],
    ["an empty single language still counts as the answer", undefined, "", "ja", "en"],
    ["falls back to the older user language", undefined, undefined, "ja-JP", "ja"],
    ["nothing known gives English", undefined, undefined, undefined, "en"],
  ])("detects: %s", (_name, languages, language, userLanguage, expected) => {
    setNavigator(languages, language, userLanguage);
    expect(getPreferredLanguage()).toBe(expected);
    expect(localStorage.getItem("language")).toBe(expected);
    expect(localStorage.getItem("languageAutoDetected")).toBe("true");
  });

  it.each<[string, string, string]>([
    ["a bare code", "ja", "ja"],
    ["a full tag, normalised but kept as stored", "zh-CN", "zh"],
  ])("reuses a stored language: %s", (_name, stored, expected) => {
    setNavigator(["en-US"], "en-US");
    localStorage.setItem("language", stored);
    expect(getPreferredLanguage()).toBe(expected);
    expect(localStorage.getItem("language")).toBe(stored);
    expect(localStorage.getItem("languageAutoDetected")).toBeNull();
  });

  it("detects again over a stored empty text", () => {
    setNavigator(["ja-JP"], "ja-JP");
    localStorage.setItem("language", "");
    expect(getPreferredLanguage()).toBe("ja");
    expect(localStorage.getItem("language")).toBe("ja");
  });
});
