import { afterEach, describe, expect, it } from "vitest";
import { markJapanesePhrases, markPhrases } from "./phrases";

const ZWSP = "\u200b";
const breaks = (s: string) => s.split(ZWSP);

describe("Japanese phrase boundaries", () => {
  it.each([
    ["きみのデスクトップで過ごすのが大好き。", "デスクトップ"],
    ["WeChat でスキャンしてログイン", "スキャン"],
    ["バッテリーが少なくなってきたよ — そろそろ充電してね？", "バッテリー"],
  ])("%s keeps %s whole", (text, word) => {
    const marked = markPhrases(text);
    expect(marked.split(ZWSP).join("")).toBe(text);
    expect(breaks(marked).length).toBeGreaterThan(1);
    expect(breaks(marked).some((p) => p.includes(word))).toBe(true);
  });

  it("marks a text once however often it is seen, and leaves other languages alone", () => {
    const once = markPhrases("一緒にちょっと休憩しよう。");
    expect(markPhrases(once)).toBe(once);
    expect(markPhrases("Time for a stretch?")).toBe("Time for a stretch?");
  });
});

describe("marking the page", () => {
  afterEach(() => {
    document.body.innerHTML = "";
    document.documentElement.lang = "en";
  });

  it("marks Japanese text as it is drawn and changed, but not in fields", async () => {
    document.documentElement.lang = "ja";
    const stop = markJapanesePhrases(document.body);
    const p = document.createElement("p");
    p.textContent = "デスクトップで一緒に過ごすルモを選びます。";
    const field = document.createElement("textarea");
    field.textContent = "デスクトップで一緒に過ごす";
    document.body.append(p, field);
    await Promise.resolve();
    expect(p.textContent).toContain(ZWSP);
    expect(field.textContent).not.toContain(ZWSP);
    p.firstChild!.nodeValue = "お水を飲むのを忘れないでね。";
    await Promise.resolve();
    expect(p.textContent).toContain(ZWSP);
    stop();
  });

  it("leaves the page alone while it is not in Japanese", async () => {
    const stop = markJapanesePhrases(document.body);
    const p = document.createElement("p");
    p.textContent = "デスクトップで一緒に過ごす";
    document.body.append(p);
    await Promise.resolve();
    expect(p.textContent).not.toContain(ZWSP);
    stop();
  });
});
