import { describe, expect, it } from "vitest";
import { sanitizeOverlayValue } from "./values";

describe("announced setting values", () => {
  it.each([
    ["petScale", 5, 2],
    ["petScale", 0, 0.2],
    ["petScale", Number.NaN, undefined],
    ["petScale", "1", undefined],
    ["voiceVolume", -1, 0],
    ["sfxVolume", 0.4, 0.4],
    ["personality", "lively", "lively"],
    ["personality", "angry", undefined],
    ["allowRoaming", "false", undefined],
    ["followMouse", true, true],
    ["constructor", 1, undefined],
    ["__proto__", 1, undefined],
  ])("%s = %j → %j", (key, value, stored) => {
    expect(sanitizeOverlayValue(key, value)).toBe(stored);
  });
});

