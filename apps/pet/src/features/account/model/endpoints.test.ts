// @vitest-environment node
import { DEFAULT_API_BASE, paths, resolveApiBase } from "./endpoints";

describe("the service base", () => {
  it.each<[string | undefined, string]>([
    [undefined, DEFAULT_API_BASE],
    ["", ""],
    ["http://127.0.0.1:3300/api", "http://127.0.0.1:3300/api"],
    ["http://127.0.0.1:3300/api/", "http://127.0.0.1:3300/api"],
    ["http://127.0.0.1:3300/api//", "http://127.0.0.1:3300/api/"],
  ])("build value %j gives %j", (value, base) => {
    expect(resolveApiBase(value)).toBe(base);
  });

  it("has no double slash after a base that ended in one", () => {
    expect(resolveApiBase("https://x.example/api/") + paths.spriteList()).toBe("https://x.example/api/sprite");
  });
});

describe("endpoint paths", () => {
  it.each<[string, string]>([
    [paths.spriteManifest("a/b c"), "/sprite/a%2Fb%20c/manifest"],
    [paths.spriteManifest("mochi"), "/sprite/mochi/manifest"],
    [paths.petManifest("a/b c"), "/pet/a/b c/manifest"],
    [paths.petBubble("a/b c", "zh"), "/pet/a/b c/bubble?locale=zh"],
    [paths.petBubble("pip"), "/pet/pip/bubble"],
    [paths.petBubble("pip", ""), "/pet/pip/bubble"],
    [paths.petBubble("pip", "a&b"), "/pet/pip/bubble?locale=a%26b"],
    [paths.desktopPoll("x y&z"), "/auth/desktop/poll?code=x%20y%26z"],
    [paths.weather(""), "/sprite/weather"],
    [paths.weather(null), "/sprite/weather"],
    [paths.weather("São Paulo"), "/sprite/weather?city=S%C3%A3o%20Paulo"],
    [paths.login(), "/auth/login"],
    [paths.activeSprite(), "/sprite/desktop/active"],
    [paths.chat(), "/sprite/chat"],
  ])("%s is %s", (got, want) => {
    expect(got).toBe(want);
  });
});
