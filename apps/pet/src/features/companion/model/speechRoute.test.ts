import { describe, expect, it } from "vitest";
import { speechRoute } from "./speechRoute";

const flite = ["en-US", "en-US", "en-US", "en-US"];

describe("reading aloud", () => {
  it.each([
    ["en", true, flite, "web"],
    ["zh", true, flite, "native"],
    ["ja", true, flite, "native"],
    ["zh", true, [...flite, "zh-CN"], "web"],
    ["ja", true, ["ja_JP"], "web"],
    ["ja", false, [], "native"],
    ["en", false, [], "none"],
  ] as const)("%s with web speech %s and voices %j → %s", (lang, has, voices, route) =>
    expect(speechRoute(lang, has, voices)).toBe(route));
});
