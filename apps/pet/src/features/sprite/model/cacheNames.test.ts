import type { SpriteManifest } from "./manifest";
import { cacheFilePath, glbCacheSlug, joinUnder, sanitizeCacheName, spriteCacheNamespace, urlExtension } from "./cacheNames";

const manifest = (actions: SpriteManifest["actions"]): SpriteManifest => ({ version: 2, assetType: "video_sprite", actions });
const act = (fields: Partial<SpriteManifest["actions"][string]>) => ({ durationMs: 3000, triggers: [], ...fields });

describe("cache file names", () => {
  it.each([
    ["a/b c", "we.bm", "sprite-cache/a_b_c.we_bm"],
    ["ns_idle-2", "webm", "sprite-cache/ns_idle-2.webm"],
    ["..\\..\\etc", "png", "sprite-cache/______etc.png"],
    ["üñï", "mp3", "sprite-cache/___.mp3"],
  ])("key %j with extension %j lies at %j", (key, ext, path) => {
    expect(cacheFilePath("sprite-cache", key, ext)).toBe(path);
  });

  it("keeps letters, digits, underscore and dash only", () => {
    expect(sanitizeCacheName("A-z_09.!~ /")).toBe("A-z_09_____");
  });
});

describe("urlExtension", () => {
  it.each([
    ["https://x.test/v/line.MP3?sig=1#t", "MP3"],
    ["https://x.test/v/line", "mp3"],
    ["https://x.test/v/clip.webm2x", "mp3"],
    ["https://x.test/v/clip.webm", "webm"],
    ["https://x.test/v.d/clip", "mp3"],
    ["https://x.test/v/clip.", "mp3"],
    ["https://x.test/a.b#frag.png", "b"],
  ])("%s gives %s", (url, ext) => {
    expect(urlExtension(url, "mp3")).toBe(ext);
  });
});

describe("spriteCacheNamespace", () => {
  const long = "https://cdn.example.com/sprites/0123456789/abcdefghijklmnop/idle.webm";
  it.each([
    ["the first action's clip, last 48 characters", manifest({ idle: act({ alpha: long, poster: "https://p/x.png" }) }), long.replace(/[^A-Za-z0-9]/g, "_").slice(-48)],
    ["a first action with only a poster", manifest({ idle: act({ poster: "https://p.test/i.png" }), walk: act({ alpha: "https://c/w.webm" }) }), "https___p_test_i_png"],
    ["the first action with any URL", manifest({ a: act({}), b: act({ alpha: "https://c/b.webm" }) }), "https___c_b_webm"],
    ["no URLs at all", manifest({ a: act({}) }), "sprite"],
    ["no actions", manifest({}), "sprite"],
  ])("%s", (_name, m, ns) => {
    expect(spriteCacheNamespace(m)).toBe(ns);
  });

  it("is the same whichever clip format plays", () => {
    const m = manifest({ idle: act({ alpha: "https://c/i.webm", alphaMp4: "https://c/i.mp4" }) });
    expect(spriteCacheNamespace(m)).toBe("https___c_i_webm");
    expect(spriteCacheNamespace(null)).toBe("sprite");
  });

  it("names a pet after its model URL", () => {
    expect(glbCacheSlug({ glb: "https://c.test/pets/pip.glb", animations: {} })).toBe("https___c_test_pets_pip_glb");
  });
});

describe("joinUnder", () => {
  it.each([
    ["C:\\Users\\u\\AppData\\Roaming\\com.velkamo.desktop\\", "sprite-cache/abc.webm", "C:\\Users\\u\\AppData\\Roaming\\com.velkamo.desktop\\sprite-cache\\abc.webm"],
    ["/home/u/.config/com.velkamo.desktop/", "sprite-cache/abc.webm", "/home/u/.config/com.velkamo.desktop/sprite-cache/abc.webm"],
    ["/home/u/cfg", "glb-cache\\x.glb", "/home/u/cfg/glb-cache/x.glb"],
  ])("%s + %s", (dir, rel, full) => {
    expect(joinUnder(dir, rel)).toBe(full);
  });
});
