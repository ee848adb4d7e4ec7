import { APP_CONFIG_DIR, fakeShell as shell } from "../../../test/fakeShell";
import { ApiError } from "../../account";
import { cacheAsset, cacheGlbAsset, cacheVoiceLines } from "./mediaCache";

vi.mock("../../../shell/core", async () => (await import("../../../test/fakeShell")).fakeCoreModule());

const CACHE_ROOT = APP_CONFIG_DIR + "\\";
const assetUrl = (path: string) => `asset://localhost/${encodeURIComponent(CACHE_ROOT + path)}`;

type Answer = { status?: number; body?: string; fail?: boolean };
let answers: Record<string, Answer>;
let fetched: string[];

beforeEach(() => {
  shell.reset();
  answers = {};
  fetched = [];
  vi.stubGlobal("fetch", async (url: string, init?: RequestInit) => {
    fetched.push(url);
    expect(init?.credentials).toBe("omit");
    await new Promise((r) => setTimeout(r, 5));
    const a = answers[url] ?? { status: 404 };
    if (a.fail) throw new TypeError("Load failed");
    return new Response(a.body ?? "", { status: a.status ?? 200 });
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("cacheAsset", () => {
  it("downloads once, writes the whole file and hands out its asset URL", async () => {
    answers["https://c.test/idle.webm"] = { body: "VIDEO" };
    const url = await cacheAsset("https://c.test/idle.webm", "ns_idle", "webm");
    expect(url).toBe(assetUrl("sprite-cache\\ns_idle.webm"));
    expect(shell.files.get(CACHE_ROOT + "sprite-cache\\ns_idle.webm")).toBe("VIDEO");
    expect(shell.state.dirs).toContain(CACHE_ROOT + "sprite-cache");
    expect(await cacheAsset("https://c.test/other-url.webm", "ns_idle", "webm")).toBe(url);
    expect(fetched).toEqual(["https://c.test/idle.webm"]);
  });

  it("shares one download between requests for the same file that overlap", async () => {
    answers["https://c.test/a.mp4"] = { body: "A" };
    const urls = await Promise.all([1, 2, 3].map(() => cacheAsset("https://c.test/a.mp4", "k", "mp4")));
    expect(new Set(urls).size).toBe(1);
    expect(fetched).toHaveLength(1);
    expect(shell.callsOf("plugin:fs|write_file")).toHaveLength(1);
  });

  it.each([
    ["a 404", { status: 404 }, ApiError, "asset download failed: 404"],
    ["a 500", { status: 500, body: "oops" }, ApiError, "asset download failed: 500"],
    ["an empty body", { status: 200, body: "" }, Error, "asset download returned empty body"],
    ["a network error", { fail: true }, TypeError, "Load failed"],
  ])("fails on %s, writes nothing and tries again next time", async (_n, answer, type, message) => {
    answers["https://c.test/x.png"] = answer;
    const err = await cacheAsset("https://c.test/x.png", "x", "png").catch((e) => e);
    expect(err).toBeInstanceOf(type);
    expect(err.message).toBe(message);
    if (err instanceof ApiError) expect(err.status).toBe((answer as Answer).status);
    expect(shell.callsOf("plugin:fs|write_file")).toHaveLength(0);
    answers["https://c.test/x.png"] = { body: "PNG" };
    await cacheAsset("https://c.test/x.png", "x", "png");
    expect(fetched).toHaveLength(2);
  });

  it("keeps pets' files in their own folder", async () => {
    answers["https://c.test/pip.glb"] = { body: "glTF" };
    expect(await cacheGlbAsset("https://c.test/pip.glb", "slug_base")).toBe(assetUrl("glb-cache\\slug_base.glb"));
  });

  it("fails with the file facility's error", async () => {
    answers["https://c.test/x.png"] = { body: "PNG" };
    shell.state.failing.add("plugin:fs|write_file");
    await expect(cacheAsset("https://c.test/x.png", "x", "png")).rejects.toBe("plugin:fs|write_file failed");
  });
});

describe("cacheVoiceLines", () => {
  it("caches lines one after the other, keeps the remote URL of a failing one and leaves out empty ones", async () => {
    answers["https://c.test/greet.MP3?sig=1"] = { body: "G" };
    answers["https://c.test/night.ogg"] = { status: 500 };
    const voice = { greet: "https://c.test/greet.MP3?sig=1", night: "https://c.test/night.ogg", idle: "" };
    const out = await cacheVoiceLines(voice, "mochi");
    expect(out).toEqual({ greet: assetUrl("sprite-cache\\mochi_voice_greet.MP3"), night: "https://c.test/night.ogg" });
    expect(Object.keys(out)).toEqual(["greet", "night"]);
    expect(fetched).toEqual(["https://c.test/greet.MP3?sig=1", "https://c.test/night.ogg"]);
  });
});
