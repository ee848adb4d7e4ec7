import { holdsJsonObject, isIntactRecord, unreadableCopyName } from "./recordFile";

const bytes = (text: string) => new TextEncoder().encode(text);

describe("the companion file's bytes", () => {
  it.each<[string, Uint8Array, boolean]>([
    ["an object", bytes('{"companion": {}}'), true],
    ["an object after a byte-order mark", bytes('\uFEFF{"a": 1}'), true],
    ["cut short", bytes('{"companion": {"days": 4'), false],
    ["empty", bytes(""), false],
    ["null", bytes("null"), false],
    ["a list", bytes("[]"), false],
    ["a number", bytes("42"), false],
    ["not UTF-8", new Uint8Array([0x7b, 0x22, 0xff, 0x22, 0x3a, 0x31, 0x7d]), false],
  ])("%s", (_, b, want) => expect(holdsJsonObject(b)).toBe(want));
});

describe("a stored companion record as it stands", () => {
  const whole = { firstDay: "2026-01-01", days: 3, lastDay: "2026-01-03", interactions: 9, log: [{ t: "x", e: "open" }] };
  it.each<[string, unknown, boolean]>([
    ["nothing stored yet", undefined, true],
    ["a whole record", whole, true],
    ["with counters and today's count", { ...whole, counters: { feed: 2 }, todayDate: "2026-01-03", todayCount: 1 }, true],
    ["with a field this program does not know", { ...whole, mood: "happy" }, true],
    ["null", null, false],
    ["a text", "whole", false],
    ["without a first day", { ...whole, firstDay: "" }, false],
    ["days as text", { ...whole, days: "3" }, false],
    ["a fractional count", { ...whole, interactions: 1.5 }, false],
    ["an endless count", { ...whole, interactions: Infinity }, false],
    ["a log entry without its event", { ...whole, log: [{ t: "x" }] }, false],
    ["a log that is no list", { ...whole, log: {} }, false],
    ["a negative counter", { ...whole, counters: { feed: -1 } }, false],
    ["today's count as text", { ...whole, todayCount: "1" }, false],
  ])("%s", (_, stored, want) => expect(isIntactRecord(stored)).toBe(want));
});

describe("the name of a kept copy", () => {
  it("carries the local date and time, and a number from the second try on", () => {
    const at = new Date(2026, 2, 5, 7, 8, 9);
    expect(unreadableCopyName("/d/companion.json", at)).toBe("/d/companion.json.unreadable-2026-03-05-070809");
    expect(unreadableCopyName("/d/companion.json", at, 1)).toBe("/d/companion.json.unreadable-2026-03-05-070809-2");
  });
});
