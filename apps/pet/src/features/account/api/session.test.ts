// @vitest-environment node
import { APP_CONFIG_DIR, fakeShell as shell } from "../../../test/fakeShell";

vi.mock("../../../shell/core", async () => (await import("../../../test/fakeShell")).fakeCoreModule());

type Session = typeof import("./session");
let session: Session;

// Each case is a fresh page: the store's opening is remembered per page.
beforeEach(async () => {
  shell.reset();
  vi.resetModules();
  session = await import("./session");
});
afterEach(() => shell.settle());

const auth = () => (shell.files.has(shell.path("auth.json")) ? shell.readJson("auth.json") : undefined);
const cacheFile = (folder: string, name: string) => `${APP_CONFIG_DIR}\\${folder}\\${name}`;

describe("the session store", () => {
  it("reads a fresh installation as signed out and writes nothing until a change", async () => {
    expect(await session.getToken()).toBeNull();
    expect(await session.getUser()).toBeNull();
    expect(await session.getLastSyncAt()).toBeNull();
    expect(auth()).toBeUndefined();
    await session.touchLastSync();
    expect(auth()).toEqual({ brisawen_last_sync_at: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/) });
  });

  it("keeps only a protected reference to the token in the file", async () => {
    await session.saveSession("demo-token", { id: "u1", email: "demo@velkamo.test" });
    const text = shell.files.get(shell.path("auth.json"))!;
    expect(text).not.toContain("demo-token");
    expect(auth()!.brisawen_token).toMatch(/^vlk-protected:/);
    expect(await session.getToken()).toBe("demo-token");
    expect(await session.getUser()).toEqual({ id: "u1", email: "demo@velkamo.test" });
  });

  it("reads the token through the secret store in a page that did not save it", async () => {
    await session.saveSession("demo-token");
    vi.resetModules();
    const otherPage: Session = await import("./session");
    expect(await otherPage.getToken()).toBe("demo-token");
    expect(shell.callsOf("reveal_protected_text")).toHaveLength(1);
    await otherPage.getToken();
    expect(shell.callsOf("reveal_protected_text")).toHaveLength(1);
  });

  it.each<[string, unknown, string | null]>([
    ["JSON null", null, null],
    ["an empty text", "", null],
    ["a number", 42, null],
    ["a legacy clear token", "legacy-token", "legacy-token"],
    ["a protected value the secret store no longer has", "vlk-protected:keyring:s999", null],
  ])("a stored token of %s reads as %j", async (_n, stored, token) => {
    shell.writeJson("auth.json", { brisawen_token: stored });
    expect(await session.getToken()).toBe(token);
  });

  it("protects a legacy clear token at the next save", async () => {
    shell.writeJson("auth.json", { brisawen_token: "legacy-token", brisawen_user: { email: "old@x" } });
    await session.saveSession("legacy-token");
    expect(shell.files.get(shell.path("auth.json"))).not.toContain("legacy-token");
    expect(await session.getToken()).toBe("legacy-token");
    expect(await session.getUser()).toEqual({ email: "old@x" });
  });

  it("forgets the previous secret when a new session replaces it", async () => {
    await session.saveSession("first");
    await session.saveSession("second", { email: "b@x" });
    expect([...shell.secrets.values()]).toEqual(["second"]);
  });

  it("saves nothing when the token cannot be protected", async () => {
    shell.state.failing.add("protect_text");
    await expect(session.saveSession("tok")).rejects.toBe("protect_text failed");
    expect(auth()).toBeUndefined();
  });

  it("signs out: the seven kinds of key, the secret and both media caches go; everything else stays", async () => {
    await session.saveSession("demo-token", { email: "demo@velkamo.test" });
    const manifests = Object.fromEntries(Array.from({ length: 10 }, (_, i) => [`brisawen_cached_sprite_manifest:s${i}`, { v: i }]));
    shell.writeJson("auth.json", {
      ...auth(),
      ...manifests,
      brisawen_selected_pet: "pip",
      brisawen_selected_sprite: "mochi",
      brisawen_cached_sprites: [{ id: "mochi" }],
      brisawen_last_sync_at: "2026-01-01T00:00:00.000Z",
      unrelated: 1,
    });
    vi.resetModules();
    session = await import("./session");
    shell.files.set(cacheFile("sprite-cache", "a.webm"), "x");
    shell.files.set(cacheFile("glb-cache", "b.glb"), "y");
    shell.files.set(`${APP_CONFIG_DIR}\\other\\keep.txt`, "z");
    shell.writeJson("settings.json", { app: { secondSpriteId: "mochi" } });

    await session.signOut();

    expect(auth()).toEqual({ unrelated: 1 });
    expect(shell.secrets.size).toBe(0);
    expect([...shell.files.keys()].filter((f) => f.startsWith(APP_CONFIG_DIR))).toEqual([`${APP_CONFIG_DIR}\\other\\keep.txt`]);
    expect(shell.readJson("settings.json")).toEqual({ app: { secondSpriteId: "mochi" } });
    expect(await session.getToken()).toBeNull();
  });

  it("signs out without error when nothing is cached or stored", async () => {
    await expect(session.signOut()).resolves.toBeUndefined();
  });

  it("signs out even when the secret store cannot forget", async () => {
    await session.saveSession("tok");
    shell.state.failing.add("forget_protected_text");
    await session.signOut();
    expect(auth()).toEqual({});
  });

  it("fails every operation the same way when the first opening failed, without retrying", async () => {
    shell.state.failing.add("combine_config_path");
    await expect(session.getToken()).rejects.toBe("combine_config_path failed");
    shell.state.failing.clear();
    await expect(session.getUser()).rejects.toBe("combine_config_path failed");
    await expect(session.signOut()).rejects.toBe("combine_config_path failed");
    expect(shell.callsOf("combine_config_path")).toHaveLength(1);
  });
});
