import { APP_CONFIG_DIR, fakeShell as shell } from "../../../test/fakeShell";
import { ApiError } from "../../account";
import { cacheAsset, cacheClip, cacheGlbAsset, cacheVoiceLines, localClipBlobUrl, MEDIA_MAX_BYTES } from "./mediaCache";

vi.mock("../../../shell/core", async () => (await import("../../../test/fakeShell")).fakeCoreModule());

const CACHE_ROOT = APP_CONFIG_DIR + "\\";
const assetUrl = (path: string) => `asset://localhost/${encodeURIComponent(CACHE_ROOT + path)}`;

type Answer = {
  status?: number;
  body?: string | Uint8Array<ArrayBuffer> | ReadableStream<Uint8Array>;
  fail?: boolean;
  headers?: Record<string, string>;
};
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
    return new Response(a.body ?? "", { status: a.status ?? 200, headers: a.headers });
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

describe("cacheAsset refuses", () => {
  /** A body of `total` bytes in 1 MiB pieces, noting how much of it was read. */
  function stream(total: number) {
    const seen = { sent: 0, cancelled: false };
    const body = new ReadableStream<Uint8Array>({
      pull(c) {
        if (seen.sent >= total) return c.close();
        const n = Math.min(1 << 20, total - seen.sent);
        seen.sent += n;
        c.enqueue(new Uint8Array(n).fill(7));
      },
      cancel() {
        seen.cancelled = true;
      },
    });
    return { body, seen };
  }

  it.each([
    ["the user's files", "asset://localhost/%2Fhome%2Fu%2F.config%2FVelkamo%2Fsettings.json", 'the scheme "asset:"'],
    ["the program's own pages", "velkamo://localhost/index.html", 'the scheme "velkamo:"'],
    ["a relative address", "idle.webm", "not an absolute https address"],
    ["plain http to another computer", "http://media.example.com/idle.webm", "plain http to media.example.com"],
  ])("%s: fetches nothing and writes nothing", async (_, url, reason) => {
    const err = await cacheAsset(url, "ns_idle", "webm").catch((e: Error) => e);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toContain(reason);
    expect(fetched).toEqual([]);
    expect(shell.callsOf("plugin:fs|write_file")).toHaveLength(0);
    expect(shell.callsOf("plugin:fs|mkdir")).toHaveLength(0);
  });

  it("a body that declares more than the limit, without reading it", async () => {
    const big = stream(MEDIA_MAX_BYTES + 1);
    answers["https://c.test/huge.webm"] = { body: big.body, headers: { "content-length": String(150 << 20) } };
    await expect(cacheAsset("https://c.test/huge.webm", "ns_huge", "webm")).rejects.toThrow(
      "asset download refused: larger than 16 MiB",
    );
    expect(big.seen.sent).toBeLessThanOrEqual(2 << 20);
    expect(shell.callsOf("plugin:fs|write_file")).toHaveLength(0);
  });

  it("a body that turns out larger than the limit while it arrives, and stops reading it", async () => {
    const big = stream(150 << 20);
    answers["https://c.test/huge.webm"] = { body: big.body };
    await expect(cacheAsset("https://c.test/huge.webm", "ns_huge", "webm")).rejects.toThrow(
      "asset download refused: larger than 16 MiB",
    );
    expect(big.seen.cancelled).toBe(true);
    expect(big.seen.sent).toBeLessThanOrEqual(MEDIA_MAX_BYTES + (2 << 20));
    expect(shell.callsOf("plugin:fs|write_file")).toHaveLength(0);
  });

  it("nothing up to the limit itself", async () => {
    // The web view's own Base64 conversion, as the file facility gets it there (the hand-made one takes long).
    const proto = Uint8Array.prototype as { toBase64?: () => string };
    const { Buffer } = globalThis as unknown as { Buffer: { from(b: Uint8Array): { toString(enc: "base64"): string } } };
    proto.toBase64 = function (this: Uint8Array) {
      return Buffer.from(this).toString("base64");
    };
    try {
      answers["https://c.test/full.webm"] = { body: stream(MEDIA_MAX_BYTES).body };
      await cacheAsset("https://c.test/full.webm", "ns_full", "webm");
    } finally {
      delete proto.toBase64;
    }
    expect(shell.files.get(CACHE_ROOT + "sprite-cache\\ns_full.webm")).toHaveLength(MEDIA_MAX_BYTES);
  });
});

describe("cacheClip", () => {
  const WEBM = new Uint8Array([0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x86, 0x81, 1, 2, 3]);
  const MP4 = new Uint8Array([0, 0, 0, 0x18, 0x66, 0x74, 0x79, 0x70, 0x69, 0x73, 0x6f, 0x6d]);
  const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d]);
  const NOISE = Uint8Array.from({ length: 4096 }, (_, i) => (i * 151 + 7) & 0xff);
  const HTML = new TextEncoder().encode("<!doctype html><html><body>Sign in to continue</body></html>");
  const URL_ = "https://c.test/idle.webm";

  it.each([
    ["a web page", { body: HTML, headers: { "content-type": "text/html; charset=utf-8" } }, "not a video (text/html)"],
    ["noise served as a WebM", { body: NOISE, headers: { "content-type": "video/webm" } }, "not a WebM or MP4 video"],
    ["a PNG", { body: PNG, headers: { "content-type": "image/png" } }, "not a video (image/png)"],
    ["a PNG served as a file", { body: PNG, headers: { "content-type": "application/octet-stream" } }, "not a WebM or MP4 video"],
    ["a web page without a type", { body: HTML }, "not a WebM or MP4 video"],
    ["an empty body", { body: new Uint8Array(0), headers: { "content-type": "video/webm" } }, "asset download returned empty body"],
  ])("%s fails, is not cached and is downloaded again next time", async (_, answer, message) => {
    answers[URL_] = answer;
    await expect(cacheClip(URL_, "ns_idle", "webm")).rejects.toThrow(message);
    expect(shell.callsOf("plugin:fs|write_file")).toHaveLength(0);
    answers[URL_] = { body: WEBM, headers: { "content-type": "video/webm" } };
    expect(await cacheClip(URL_, "ns_idle", "webm")).toBe(assetUrl("sprite-cache\\ns_idle.webm"));
    expect(fetched).toEqual([URL_, URL_]);
  });

  it.each([
    ["a WebM served as video/webm", WEBM, "video/webm"],
    ["an MP4 from a store that knows no types", MP4, "binary/octet-stream"],
    ["a WebM without a type", WEBM, undefined],
  ])("keeps %s", async (_, body, type) => {
    answers[URL_] = { body, headers: type ? { "content-type": type } : {} };
    await cacheClip(URL_, "ns_idle", "webm");
    expect(shell.files.get(CACHE_ROOT + "sprite-cache\\ns_idle.webm")).toHaveLength(body.byteLength);
  });

  it("hands a cached clip to the player only when its bytes are a video, and removes a bad one", async () => {
    // A web page cached before clips were checked.
    const path = CACHE_ROOT + "sprite-cache\\ns_idle.webm";
    shell.files.set(path, "<!doctype html>");
    const local = await cacheClip(URL_, "ns_idle", "webm");
    expect(fetched).toEqual([]);
    // The page reads the cached file through the asset scheme.
    const read = (url: string) => {
      const file = shell.files.get(decodeURIComponent(url.slice("asset://localhost/".length)));
      return new Response(file === undefined ? null : Uint8Array.from(file, (c) => c.charCodeAt(0)), { status: file === undefined ? 404 : 200 });
    };
    const download = globalThis.fetch;
    vi.stubGlobal("fetch", async (url: string, init?: RequestInit) => (url === local ? read(url) : download(url, init)));
    const blobs: Blob[] = [];
    vi.stubGlobal("URL", Object.assign(class extends URL {}, { createObjectURL: (b: Blob) => `blob:${blobs.push(b)}` }));

    await expect(localClipBlobUrl(local)).rejects.toThrow("not a WebM or MP4 video");
    expect(shell.files.has(path)).toBe(false);
    expect(blobs).toEqual([]);

    answers[URL_] = { body: WEBM, headers: { "content-type": "video/webm" } };
    expect(await cacheClip(URL_, "ns_idle", "webm")).toBe(local);
    expect(await localClipBlobUrl(local)).toBe("blob:1");
    expect(blobs[0].size).toBe(WEBM.byteLength);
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

  it("leaves out a line from an address that may not be fetched", async () => {
    const out = await cacheVoiceLines({ greet: "velkamo://localhost/index.html", idle: "asset://localhost/%2Fsecret" }, "mochi");
    expect([out, fetched]).toEqual([{}, []]);
  });
});
