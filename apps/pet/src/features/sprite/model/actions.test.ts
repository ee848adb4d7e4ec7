import { clipOf, computeUseStackedAlpha, preferredActionKey, resolveActionKey } from "./actions";
import type { SpriteAction, SpriteManifest } from "./manifest";

const a = (fields: Partial<SpriteAction> = {}): SpriteAction => ({ durationMs: 3000, triggers: [], ...fields });
const webm = a({ alpha: "https://c/x.webm" });
const mp4 = a({ alphaMp4: "https://c/x.mp4" });
const still = a({ poster: "https://c/x.png" });
const m = (actions: Record<string, SpriteAction>, defaultAction?: string): SpriteManifest => ({
  version: 2, assetType: "video_sprite", defaultAction, actions,
});

describe("preferredActionKey", () => {
  it.each([
    ["the default when it has a clip", m({ walk: webm, idle: webm, wave: webm }, "wave"), false, "wave"],
    ["walk when the default has no clip", m({ idle: webm, wave: still, walk: webm }, "wave"), false, "walk"],
    ["idle when neither default nor walk has a clip", m({ wave: still, walk: still, idle: webm }, "wave"), false, "idle"],
    ["the first action with a clip", m({ wave: still, sit: still, nod: webm, hop: webm }, "wave"), false, "nod"],
    ["the default without any clip", m({ a: still, wave: still }, "wave"), false, "wave"],
    ["the first action when the default is missing", m({ a: still, b: still }, "gone"), false, "a"],
    ["only the stacked-alpha clip counts where VP9 loses its alpha", m({ idle: webm, walk: mp4 }, "idle"), true, "walk"],
    ["a stacked-alpha clip counts where WebM plays too", m({ idle: mp4, sit: webm }, "idle"), false, "idle"],
    ["a poster alone does not count", m({ idle: still, sit: mp4 }, "idle"), false, "sit"],
  ])("%s", (_n, manifest, stacked, key) => {
    expect(preferredActionKey(manifest, stacked)).toBe(key);
  });

  it("has nothing for no manifest or no actions", () => {
    expect(preferredActionKey(null, false)).toBeUndefined();
    expect(preferredActionKey(m({}, "idle"), false)).toBeUndefined();
  });
});

describe("clipOf", () => {
  const both = a({ alpha: "https://c/x.webm", alphaMp4: "https://c/x.mp4" });
  it.each<[string, SpriteAction | undefined, boolean, ReturnType<typeof clipOf>]>([
    ["WebM first where it keeps its alpha", both, false, { url: "https://c/x.webm", stacked: false }],
    ["the stacked-alpha clip of an action without WebM", mp4, false, { url: "https://c/x.mp4", stacked: true }],
    ["only the stacked-alpha clip where WebM loses its alpha", both, true, { url: "https://c/x.mp4", stacked: true }],
    ["nothing for WebM alone there", webm, true, undefined],
    ["nothing for a poster", still, false, undefined],
    ["nothing for an empty address", a({ alpha: "", alphaMp4: "" }), false, undefined],
    ["nothing for no action", undefined, false, undefined],
  ])("%s", (_n, action, stackedOnly, want) => expect(clipOf(action, stackedOnly)).toEqual(want));
});

describe("resolveActionKey", () => {
  const manifest = m({ walk: webm, idle: webm, toString: webm }, "idle");
  it.each([
    ["walk", "walk"],
    ["jump", "idle"],
    ["constructor", "idle"],
    ["toString", "toString"],
  ])("%s -> %s", (name, key) => {
    expect(resolveActionKey(manifest, name)).toBe(key);
  });

  it("falls back to the first action, and to nothing without actions", () => {
    expect(resolveActionKey(m({ walk: webm, sit: webm }, "gone"), "jump")).toBe("walk");
    expect(resolveActionKey(m({}, "idle"), "idle")).toBeUndefined();
    expect(resolveActionKey(null, "idle")).toBeUndefined();
  });
});

describe("computeUseStackedAlpha", () => {
  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", false],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", true],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120", false],
    ["Mozilla/5.0 (Windows NT 10.0) LINUX-ish", false],
    ["mozilla/5.0 (x11; LINUX)", false],
    ["mozilla/5.0 (MACINTOSH; intel MAC OS X 10_15)", true],
    ["Mozilla/5.0 (X11; FreeBSD amd64)", false],
    [undefined, false],
  ])("%s -> %s", (ua, want) => {
    expect(computeUseStackedAlpha(ua)).toBe(want);
  });
});
