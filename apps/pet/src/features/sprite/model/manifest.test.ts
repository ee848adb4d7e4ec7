import { DISPLAY_LONG_SIDE_PX, displaySize } from "./layout";
import { actionDurationMs, isVideoSprite, manifestScale, parseSpriteManifest, subjectKindOf } from "./manifest";

describe("isVideoSprite", () => {
  it.each([
    [{ version: 2, assetType: "video_sprite", actions: {} }, true],
    [{ version: "2", assetType: "video_sprite", actions: {} }, false],
    [{ version: 2, assetType: "Video_Sprite", actions: {} }, false],
    [{ version: 3, assetType: "video_sprite" }, false],
    [{ glb: "https://x/pet.glb", animations: {} }, false],
    [null, false],
    ["video_sprite", false],
  ])("%j -> %s", (m, want) => {
    expect(isVideoSprite(m)).toBe(want);
  });
});

describe("parseSpriteManifest", () => {
  const doc = `{"version":2,"assetType":"video_sprite","defaultAction":"idle","extra":{"k":1},
    "actions":{"walk":{"alpha":"https://c/w.webm","durationMs":1200,"triggers":["x",5]},"idle":{"alpha":"https://c/i.webm"},
      "zz":{"durationMs":"5000"},"aa":{"durationMs":-1},"nan":{"durationMs":1e999},"zero":{"durationMs":0}},
    "voice":{"night":"https://c/n.mp3","greet":"https://c/g.mp3","bad":7},"sfx":{"walk":"https://c/s.mp3"}}`;

  it("keeps the document's order of actions and voice lines and tolerates unknown fields", () => {
    const m = parseSpriteManifest(JSON.parse(doc));
    expect(Object.keys(m.actions)).toEqual(["walk", "idle", "zz", "aa", "nan", "zero"]);
    expect(Object.keys(m.voice!)).toEqual(["night", "greet"]);
    expect(m.extra).toEqual({ k: 1 });
    expect(Object.keys(JSON.parse(JSON.stringify(m)).actions)).toEqual(["walk", "idle", "zz", "aa", "nan", "zero"]);
  });

  it("counts a duration that is not a finite positive number as 3000 ms", () => {
    const m = parseSpriteManifest(JSON.parse(doc));
    expect(Object.fromEntries(Object.entries(m.actions).map(([k, a]) => [k, a.durationMs]))).toEqual({
      walk: 1200, idle: 3000, zz: 3000, aa: 3000, nan: 3000, zero: 3000,
    });
    expect(m.actions.walk.triggers).toEqual(["x"]);
    expect(actionDurationMs({ ...m, actions: { x: { durationMs: NaN, triggers: [] } } }, "x")).toBe(3000);
    expect(actionDurationMs(m, "missing")).toBe(3000);
  });

  it("refuses what is not a video sprite", () => {
    expect(() => parseSpriteManifest({ glb: "x" })).toThrow("not a video sprite manifest");
  });

  it.each([
    [{ subjectKind: "pet" }, "pet"],
    [{ subjectKind: "Pet" }, "human"],
    [{}, "human"],
  ])("subject kind of %j is %s", (m, kind) => {
    expect(subjectKindOf(m)).toBe(kind);
  });

  it.each([
    [{}, 1],
    [{ scale: 1.5 }, 1.5],
    [{ scale: "2" }, 1],
    [{ scale: NaN }, 1],
    [{ scale: Infinity }, 1],
    [{ scale: -2 }, 1],
    [{ scale: 0 }, 1],
    [{ scale: 1e308 }, 3],
    [{ scale: 3.5 }, 3],
    [{ scale: 1e-300 }, 0.1],
  ])("scale of %j is %s", (m, s) => {
    expect(manifestScale(m)).toBe(s);
  });
});

describe("numbers from the service before they reach the layout", () => {
  const absurd = JSON.parse(`{"version":2,"assetType":"video_sprite","scale":1e308,
    "actions":{"idle":{"alpha":"https://c/i.webm","durationMs":1e308},"walk":{"alpha":"https://c/w.webm","durationMs":-5}}}`);

  it("hold a sprite's box to finite pixels and its reactions to a minute", () => {
    const m = parseSpriteManifest(absurd);
    expect(m.scale).toBe(3);
    expect([m.actions.idle.durationMs, m.actions.walk.durationMs]).toEqual([60_000, 3000]);
    // Even a manifest handed over unchecked lays out within the range.
    for (const scale of [manifestScale(absurd), manifestScale(m)]) {
      const box = displaySize(240, 240, scale, 2);
      expect(box).toEqual({ width: DISPLAY_LONG_SIDE_PX * 6, height: DISPLAY_LONG_SIDE_PX * 6 });
    }
    expect(actionDurationMs(absurd, "idle")).toBe(60_000);
  });

  it("leave out sounds and voice lines from addresses that may not be fetched", () => {
    const m = parseSpriteManifest({
      ...absurd,
      voice: { greet: "https://c/g.mp3", night: "asset://localhost/%2Fhome%2Fu%2Fsettings.json", idle: "idle.mp3" },
      sfx: { walk: "velkamo://localhost/index.html", jump: "http://127.0.0.1:3300/j.mp3" },
    });
    expect([m.voice, m.sfx]).toEqual([{ greet: "https://c/g.mp3" }, { jump: "http://127.0.0.1:3300/j.mp3" }]);
    // Clip addresses stay: the media cache refuses them with its reason.
    expect(parseSpriteManifest({ ...absurd, actions: { idle: { alpha: "velkamo://localhost/index.html" } } }).actions.idle.alpha).toBe(
      "velkamo://localhost/index.html",
    );
  });
});
