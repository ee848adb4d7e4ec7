import { describe, expect, it } from "vitest";
import { ClickThroughSwitch } from "./clickThrough";
import { chatAnchor } from "./layout";
import { menuRows } from "./menu";
import { isStill, remainingHide, togglePause, toggleQuiet, tooltipKey, HIDE_MS, type OverlayMode } from "./modes";
import { decidePerch, PerchFeed } from "./perch";
import { clampPillPosition, parsePillPosition } from "./pill";
import { readFileSettings, resolveStartupSprite, LoadGate, type StartupSources } from "./startup";

const VIEW = { width: 1920, height: 1080 };

describe("modes", () => {
  it.each<[OverlayMode, boolean, boolean, string]>([
    ["normal", false, false, "tray.normal"],
    ["quiet", false, false, "tray.quiet"],
    ["normal", true, false, "tray.quiet"],
    ["quiet", true, false, "tray.quiet"],
    ["paused", true, false, "tray.paused"],
    ["normal", false, true, "tray.paused"],
  ])("mode %s busy %s hidden %s → %s", (mode, busy, hidden, key) => {
    expect(tooltipKey({ mode, busy, hidden })).toBe(key);
  });

  // Busy alone (a meeting in front) only silences the sprite; a full-screen
  // application in front also stills it, whatever the mode.
  it.each<[OverlayMode, boolean, boolean, boolean, boolean]>([
    ["normal", false, false, false, false],
    ["quiet", true, false, false, false],
    ["normal", true, false, false, false],
    ["paused", false, false, false, true],
    ["normal", false, true, false, true],
    ["normal", true, false, true, true],
    ["quiet", true, false, true, true],
    ["paused", true, true, true, true],
  ])("mode %s busy %s hidden %s full screen %s → still %s", (mode, busy, hidden, fullscreen, still) => {
    expect(isStill({ mode, hidden, fullscreen })).toBe(still);
    // The tooltip does not tell a full-screen stillness from quiet.
    if (fullscreen && mode === "normal" && !hidden) expect(tooltipKey({ mode, busy, hidden })).toBe("tray.quiet");
  });

  it("toggles", () => {
    expect(togglePause(togglePause("normal"))).toBe("normal");
    expect(togglePause("quiet")).toBe("paused");
    expect(toggleQuiet("paused")).toBe("quiet");
    expect(toggleQuiet("quiet")).toBe("normal");
  });

  it.each([
    [null, 0, null],
    ["garbage", 0, null],
    [String(1000 + 60_000), 1000, 60_000],
    [String(500), 1000, 0],
    [String(1000 + 10 * HIDE_MS), 1000, HIDE_MS],
  ])("hide deadline %j at %i leaves %j", (stored, now, left) => {
    expect(remainingHide(stored, now)).toBe(left);
  });
});

describe("window perch", () => {
  const win = (left: number, top: number, right: number, maximized = false) => ({ left, top, right, bottom: top + 400, maximized });
  it.each([
    ["top at 240 is too high", win(100, 240, 900), "none"],
    ["200 px wide is too narrow", win(100, 500, 300), "none"],
    ["320 px wide is too narrow", win(100, 500, 420), "none"],
    ["a good window", win(100, 500, 900), "perch"],
    ["maximized", win(0, 0, 1920, true), "maximized"],
    ["none", null, "no-window"],
  ])("%s", (_n, info, kind) => {
    expect(decidePerch(info, 1, VIEW).kind).toBe(kind);
  });

  it("keeps 30 px inside the window and divides by the pixel ratio", () => {
    const d = decidePerch(win(200, 1000, 1800), 2, VIEW);
    expect(d).toEqual({ kind: "perch", perch: { minX: 100 + 30 - 960, maxX: 900 - 30 - 960, groundY: 540 - 500 } });
  });

  it("clips a window hanging over the monitor's edge to the walking range", () => {
    const d = decidePerch(win(-500, 600, 700), 1, VIEW);
    expect(d).toEqual({ kind: "perch", perch: { minX: -960 + 60, maxX: 700 - 30 - 960, groundY: -60 } });
    expect(decidePerch(win(1800, 600, 2600), 1, VIEW).kind).toBe("none");
  });

  it("strolls aside once per maximized window", () => {
    const calls: string[] = [];
    const feed = new PerchFeed(
      () => ({ setPerch: (p) => calls.push(p ? "perch" : "clear"), strollTo: (x) => calls.push(`stroll ${x}`) }),
      () => VIEW,
    );
    feed.apply({ kind: "maximized" });
    feed.apply({ kind: "maximized" });
    feed.apply({ kind: "no-window" });
    feed.apply({ kind: "maximized" });
    expect(calls).toEqual(["clear", "stroll 780", "clear", "clear", "clear", "stroll 780"]);
  });
});

describe("layout", () => {
  it.each([
    [298, "left"],
    [299, "right"],
  ])("chat panel with the sprite %i px from the right edge opens on the %s", (gap, side) => {
    const r = { x: VIEW.width - gap - 100, y: 500, width: 100, height: 200, centerX: 0, topY: 500 };
    expect(chatAnchor(r, VIEW).side).toBe(side);
  });

  it("menu rows follow the state", () => {
    const rows = menuRows({ mode: "paused", focusIdle: true, hasHome: false, locked: true });
    const keys = rows.map((r) => (r.kind === "item" ? `${r.key}${r.disabled ? "!" : ""}` : r.kind));
    expect(keys).toEqual([
      "menu.resume", "menu.quietOn", "menu.hide15", "menu.focusStart", "separator",
      "menu.feedWater", "menu.feedSnack", "menu.chat", "separator",
      "menu.goHome!", "menu.setHome", "menu.unlock", "separator", "opacity", "separator",
      "menu.shareCard", "menu.switchSprite",
    ]);
  });
});

describe("sign-in pill position", () => {
  it.each([
    ['{"x":10,"y":20}', { x: 10, y: 20 }],
    ['{"x":"10","y":20}', null],
    ['{"x":1e999,"y":20}', null],
    ["not json", null],
    [null, null],
  ])("saved %j reads as %j", (text, pos) => {
    expect(parsePillPosition(text)).toEqual(pos);
  });

  it("keeps 4 px inside the window", () => {
    expect(clampPillPosition({ x: -50, y: -50 }, VIEW, { width: 150, height: 38 })).toEqual({ x: 4, y: 4 });
    expect(clampPillPosition({ x: 5000, y: 5000 }, VIEW, null)).toEqual({ x: VIEW.width - 124, y: VIEW.height - 44 });
  });
});

describe("start-up sprite", () => {
  function sources(over: Partial<StartupSources<string>> = {}): StartupSources<string> & { cached: string[] } {
    const cached: string[] = [];
    return {
      cached,
      getToken: async () => "t",
      getSelectedSpriteId: async () => null,
      loadSpriteManifest: async () => ({ manifest: "selected", offline: false }),
      fetchActiveSprite: async () => null,
      cacheSpriteManifest: async (id) => {
        cached.push(id);
      },
      getSelectedPetId: async () => null,
      fetchPetManifest: async () => "pet",
      ...over,
    };
  }

  it("no token: nothing", async () => {
    expect(await resolveStartupSprite(sources({ getToken: async () => null }))).toBeNull();
  });
  it("the selected sprite wins, with its offline flag", async () => {
    const r = await resolveStartupSprite(
      sources({ getSelectedSpriteId: async () => "s1", loadSpriteManifest: async () => ({ manifest: "m", offline: true }) }),
    );
    expect(r).toEqual({ id: "s1", manifest: "m", kind: "sprite", offline: true });
  });
  it("a selected sprite that cannot load fails the start-up", async () => {
    const src = sources({ getSelectedSpriteId: async () => "s1", loadSpriteManifest: async () => Promise.reject(new Error("offline")) });
    await expect(resolveStartupSprite(src)).rejects.toThrow("offline");
  });
  it("then the service's active sprite, cached", async () => {
    const src = sources({ fetchActiveSprite: async () => ({ id: "a", manifest: "am" }) });
    expect(await resolveStartupSprite(src)).toEqual({ id: "a", manifest: "am", kind: "sprite" });
    expect(src.cached).toEqual(["a"]);
  });
  it("then a legacy pet", async () => {
    expect(await resolveStartupSprite(sources({ getSelectedPetId: async () => "p" }))).toEqual({ id: "p", manifest: "pet", kind: "pet" });
  });
  it("otherwise nothing", async () => {
    expect(await resolveStartupSprite(sources())).toBeNull();
  });

  it.each([
    [{ petOpacity: 0.1 }, 0.3],
    [{ petOpacity: 5 }, 1],
    [{ petOpacity: "0.5" }, null],
    [{}, null],
  ])("opacity from %j → %j", (app, opacity) => {
    expect(readFileSettings(app).opacity).toBe(opacity);
  });

  it("reads the file's fields defensively", () => {
    expect(readFileSettings({ homeX: 12, lockPosition: "yes", nickname: "  Ann ", secondSpriteId: "" })).toEqual({
      homeX: 12,
      locked: false,
      opacity: null,
      nickname: "Ann",
      secondSpriteId: null,
    });
    expect(readFileSettings(null).homeX).toBeNull();
  });

  it("only the newest load of a live page may act", () => {
    const gate = new LoadGate();
    const first = gate.next();
    const second = gate.next();
    expect([first(), second()]).toEqual([false, true]);
    gate.dispose();
    expect(second()).toBe(false);
  });
});

describe("click-through switch", () => {
  it("sends its first wish, skips repeats and retries after a failure", async () => {
    const sent: boolean[] = [];
    let fail = true;
    const sw = new ClickThroughSwitch(async (ignore) => {
      sent.push(ignore);
      if (fail) throw new Error("x11");
    });
    await sw.set(true);
    await sw.set(true);
    fail = false;
    await sw.set(true);
    await sw.set(true);
    await sw.set(false);
    expect(sent).toEqual([true, true, true, false]);
    expect(sw.value).toBe(false);
  });
});
