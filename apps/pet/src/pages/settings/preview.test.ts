import { loadSpritePreview, previewActionKey, type PreviewMedia } from "./preview";

const clip = (name: string) => `https://cdn.test/${name}.webm`;
const still = (name: string) => `https://cdn.test/${name}.png`;

describe("previewActionKey", () => {
  it.each<[string, unknown, string | undefined]>([
    ["the default action with a clip", { defaultAction: "idle", actions: { walk: { alpha: clip("walk") }, idle: { alpha: clip("idle") } } }, "idle"],
    // An empty clip field still pins the default: its poster is shown.
    ["the default action with an empty clip", { defaultAction: "idle", actions: { walk: { alpha: clip("walk") }, idle: { alpha: "", poster: still("idle") } } }, "idle"],
    ["the first clip when the default has no clip field", { defaultAction: "idle", actions: { idle: { poster: still("idle") }, sit: { alpha: "" }, walk: { alpha: clip("walk") } } }, "walk"],
    ["the first clip when the default names nothing", { defaultAction: "gone", actions: { sit: { alpha: "" }, wave: { alpha: clip("wave") } } }, "wave"],
    ["the default when no action has a clip", { defaultAction: "idle", actions: { idle: { poster: still("idle") } } }, "idle"],
    ["nothing for a manifest without actions", { defaultAction: "idle" }, "idle"],
    ["nothing for no manifest", null, undefined],
  ])("picks %s", (_what, manifest, want) => {
    expect(previewActionKey(manifest)).toBe(want);
  });
});

describe("loadSpritePreview", () => {
  const media = (over: Partial<PreviewMedia> = {}) => {
    const asked: string[] = [];
    const m: PreviewMedia = {
      stackedAlpha: false,
      clip: async (url, key) => (asked.push(`clip ${key}`), `local:${url}`),
      picture: async (url, key) => (asked.push(`picture ${key}`), `local:${url}`),
      ...over,
    };
    return { m, asked };
  };
  const manifest = { defaultAction: "idle", actions: { idle: { alpha: clip("idle"), poster: still("idle") } } };

  it("gives the clip under the runtime's cache key, and no poster beside it", async () => {
    const { m, asked } = media();
    expect(await loadSpritePreview(manifest, "mochi", m)).toEqual({ video: `local:${clip("idle")}` });
    expect(asked).toEqual(["clip mochi_idle"]);
  });

  it("falls back to the poster when the clip cannot be had", async () => {
    const { m, asked } = media({ clip: () => Promise.reject(new Error("404")) });
    expect(await loadSpritePreview(manifest, "mochi", m)).toEqual({ poster: `local:${still("idle")}` });
    expect(asked).toEqual(["picture mochi_idle_poster"]);
  });

  it("shows only posters where clips need the compositor", async () => {
    const { m, asked } = media({ stackedAlpha: true });
    expect(await loadSpritePreview(manifest, "mochi", m)).toEqual({ poster: `local:${still("idle")}` });
    expect(asked).toEqual(["picture mochi_idle_poster"]);
  });

  it("gives nothing when neither can be had", async () => {
    const fail = () => Promise.reject(new Error("offline"));
    expect(await loadSpritePreview(manifest, "mochi", media({ clip: fail, picture: fail }).m)).toEqual({});
    expect(await loadSpritePreview({ actions: {} }, "mochi", media().m)).toEqual({});
  });
});
