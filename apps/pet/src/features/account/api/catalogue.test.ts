// @vitest-environment node
import { fakeShell as shell } from "../../../test/fakeShell";

vi.mock("../../../shell/core", async () => (await import("../../../test/fakeShell")).fakeCoreModule());

type Catalogue = typeof import("./catalogue");
let cat: Catalogue;
let session: typeof import("./session");

// The service as the catalogue sees it: an answer per path, or a thrown network error.
type Answer = { status: number; body: unknown } | Error;
let answers: Record<string, Answer>;
const requested: string[] = [];

const sprites = [
  { id: "mochi", name: "Mochi", status: "done" },
  { id: "studio/Mochi Night", name: "Mochi Night", status: "done" },
  { id: "mochi-winter", name: "", productType: "winter", status: "processing" },
];
const manifest = { version: 2, assetType: "video_sprite", actions: {} };

beforeEach(async () => {
  shell.reset();
  requested.length = 0;
  answers = {};
  vi.resetModules();
  vi.stubGlobal("fetch", async (url: string) => {
    const path = url.replace(/^https:\/\/api\.velkamo\.app\/api/, "");
    requested.push(path);
    const a = answers[path] ?? { status: 404, body: { message: "not found" } };
    if (a instanceof Error) throw a;
    return new Response(typeof a.body === "string" ? a.body : JSON.stringify(a.body), { status: a.status });
  });
  cat = await import("./catalogue");
  session = await import("./session");
  await session.saveSession("demo-token", { email: "demo@velkamo.test" });
});
afterEach(async () => {
  vi.unstubAllGlobals();
  await shell.settle();
});

const auth = () => shell.readJson("auth.json");

describe("the sprite list", () => {
  it("lists from the service and keeps the list and the sync time", async () => {
    answers["/sprite"] = { status: 200, body: sprites };
    expect(await cat.listSprites()).toEqual({ sprites, offline: false });
    expect(auth().brisawen_cached_sprites).toEqual(sprites);
    expect(auth().brisawen_last_sync_at).toMatch(/Z$/);
  });

  it.each<[string, Answer, string]>([
    ["no connection", new TypeError("Load failed"), "Load failed"],
    ["a server error", { status: 500, body: { message: "the companion service is having trouble" } }, "the companion service is having trouble"],
    ["a body that is not JSON", { status: 200, body: "this is not JSON" }, "Unexpected token"],
    ["a list that is not an array", { status: 200, body: { items: sprites } }, "not a list"],
    ["a list with an item that has no id", { status: 200, body: [{ name: "x" }] }, "not a list"],
    ["a failure without a message", new TypeError(""), "offline"],
  ])("falls back to the cached list on %s, leaving the cache as it was", async (_n, failure, message) => {
    answers["/sprite"] = { status: 200, body: sprites };
    await cat.listSprites();
    const before = auth();
    answers["/sprite"] = failure;
    const r = await cat.listSprites();
    expect(r).toMatchObject({ sprites, offline: true });
    expect(r.error).toContain(message);
    expect(r.unauthenticated).toBeUndefined();
    expect(auth()).toEqual(before);
  });

  it("answers an empty offline list when nothing was ever cached", async () => {
    answers["/sprite"] = new TypeError("Load failed");
    expect(await cat.listSprites()).toEqual({ sprites: [], offline: true, error: "Load failed" });
  });

  it("answers unauthenticated without the cache when the token is refused or missing", async () => {
    answers["/sprite"] = { status: 200, body: sprites };
    await cat.listSprites();
    answers["/sprite"] = { status: 401, body: { message: "access token has been revoked" } };
    expect(await cat.listSprites()).toEqual({ sprites: [], offline: false, unauthenticated: true, error: "access token has been revoked" });
    await session.signOut();
    const calls = requested.length;
    expect(await cat.listSprites()).toEqual({ sprites: [], offline: false, unauthenticated: true, error: "not authenticated" });
    expect(requested).toHaveLength(calls);
  });
});

describe("sprite manifests", () => {
  it("downloads with the id encoded and caches under the id as it is", async () => {
    answers["/sprite/studio%2FMochi%20Night/manifest"] = { status: 200, body: manifest };
    expect(await cat.loadSpriteManifest("studio/Mochi Night")).toEqual({ manifest, offline: false });
    expect(auth()["brisawen_cached_sprite_manifest:studio/Mochi Night"]).toEqual(manifest);
    expect(await cat.getCachedSpriteManifest("studio/Mochi Night")).toEqual(manifest);
  });

  it.each<[string, Answer]>([
    ["no connection", new TypeError("Load failed")],
    ["a refused token", { status: 401, body: { message: "access token has expired" } }],
    ["an unknown sprite", { status: 404, body: { message: "sprite not found" } }],
    ["a manifest that is not an object", { status: 200, body: [manifest] }],
    ["a manifest that is null", { status: 200, body: null }],
  ])("starts from the cache on %s and keeps it", async (_n, failure) => {
    answers["/sprite/mochi/manifest"] = { status: 200, body: manifest };
    await cat.loadSpriteManifest("mochi");
    answers["/sprite/mochi/manifest"] = failure;
    expect(await cat.loadSpriteManifest("mochi")).toEqual({ manifest, offline: true });
    expect(auth()["brisawen_cached_sprite_manifest:mochi"]).toEqual(manifest);
  });

  it("fails with the download's failure when nothing is cached", async () => {
    answers["/sprite/mochi/manifest"] = new TypeError("Load failed");
    await expect(cat.loadSpriteManifest("mochi")).rejects.toThrow("Load failed");
    answers["/sprite/mochi/manifest"] = { status: 200, body: "[]" };
    await expect(cat.loadSpriteManifest("mochi")).rejects.toThrow("not an object");
    expect(await cat.getCachedSpriteManifest("mochi")).toBeNull();
  });

  it("fetches the active sprite, and null on any failure or a wrong shape", async () => {
    answers["/sprite/desktop/active"] = { status: 200, body: { id: "mochi", manifest } };
    expect(await cat.fetchActiveSprite()).toEqual({ id: "mochi", manifest });
    for (const a of [{ status: 404, body: { message: "no active sprite" } }, new TypeError("x"), { status: 200, body: { id: "mochi" } }]) {
      answers["/sprite/desktop/active"] = a;
      expect(await cat.fetchActiveSprite()).toBeNull();
    }
    await session.signOut();
    expect(await cat.fetchActiveSprite()).toBeNull();
  });

  it("fetches a legacy pet's manifest with its id unencoded and caches nothing", async () => {
    answers["/pet/a/b c/manifest"] = { status: 200, body: { glb: "x.glb" } };
    const before = auth();
    expect(await cat.fetchPetManifest("a/b c")).toEqual({ glb: "x.glb" });
    expect(auth()).toEqual(before);
  });
});

describe("selection", () => {
  it("choosing a sprite removes a legacy pet selection for good", async () => {
    shell.writeJson("auth.json", { ...auth(), brisawen_selected_pet: "pip" });
    vi.resetModules();
    cat = await import("./catalogue");
    expect(await cat.getSelectedPetId()).toBe("pip");
    await cat.selectSprite("mochi");
    expect(await cat.getSelectedSpriteId()).toBe("mochi");
    expect(await cat.getSelectedPetId()).toBeNull();
    expect("brisawen_selected_pet" in auth()).toBe(false);
  });

  it.each<[unknown, boolean]>([
    ["done", true],
    ["processing", false],
    ["queued", false],
    ["DONE", false],
    [undefined, false],
  ])("a sprite whose status is %j is ready: %s", (status, ready) => {
    expect(cat.isSpriteReady({ id: "x", status } as never)).toBe(ready);
  });
});
