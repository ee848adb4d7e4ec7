import { describe, expect, it } from "vitest";
import { chatterDelay, clamp01, localLineKeys, pickLocalBubbleLine, speechTag, usableServiceLine, voiceCategory, withNickname } from "./lines";

describe("local lines", () => {
  it.each([
    [1, 8, 0],
    [2, 8, 0],
    [3, 12, 4],
    [4, 16, 8],
    [5, 16, 8],
  ])("level %i picks among %i entries, %i of them close-bond", (level, total, close) => {
    const keys = localLineKeys(level);
    expect(keys).toHaveLength(total);
    expect(keys.filter((k) => k.startsWith("bubble.close.")).length).toBe(close);
  });

  it("falls back to bubble.0 when a key has no text", () => {
    const t = (k: string) => (k === "bubble.0" ? "Hi there!" : k);
    expect(pickLocalBubbleLine(4, () => 0.99, t)).toBe("Hi there!");
  });
});

describe("nickname", () => {
  it.each([
    ["Hi there!", "Ann", "en", "Ann, Hi there!"],
    ["你好", "小安", "zh", "小安，你好"],
    ["こんにちは", "アン", "ja", "アン、こんにちは"],
    ["Happy birthday, Ann!", "Ann", "en", "Happy birthday, Ann!"],
    ["Hi", "", "en", "Hi"],
    ["", "Ann", "en", ""],
  ] as const)("%j with %j in %s → %j", (text, nick, lang, out) => {
    expect(withNickname(text, nick, lang)).toBe(out);
  });
});

describe("service lines, voices and speech", () => {
  it.each([
    ["  hello", "  hello"],
    ["   ", null],
    [undefined, null],
    [3, null],
  ])("service text %j → %j", (text, out) => {
    expect(usableServiceLine(text)).toBe(out);
  });

  it("maps triggers to voice categories; memory_high and odd names have none", () => {
    expect(voiceCategory("click")).toBe("greet");
    expect(voiceCategory("water_reminder")).toBe("water");
    expect(voiceCategory("memory_high")).toBeUndefined();
    expect(voiceCategory("constructor")).toBeUndefined();
  });

  it("speech tags, clamping and the chatter's wait", () => {
    expect([speechTag("zh"), speechTag("ja"), speechTag("en")]).toEqual(["zh-CN", "ja-JP", "en-US"]);
    expect([clamp01(2), clamp01(-1), clamp01(Number.NaN), clamp01(0.5)]).toEqual([1, 0, 0, 0.5]);
    expect([chatterDelay(() => 0), chatterDelay(() => 0.999999)]).toEqual([12_000, expect.closeTo(30_000, 0)]);
  });
});
