// @vitest-environment node
const token = vi.hoisted(() => ({ value: "tok-1" as string | null }));
vi.mock("./session", () => ({ getToken: async () => token.value }));

const BASE = "http://service.test/api";

// A fake companion service behind fetch: each answer may hold its headers back
// (`headersAfterMs`) or stream its body in pieces (`bodyChunkMs`), on the test's clock.
interface Answer {
  status?: number;
  statusText?: string;
  body?: string;
  type?: string;
  headersAfterMs?: number;
  bodyChunkMs?: number;
}
type Handler = (req: Request) => Answer;
let handler: Handler;
const seen: { method: string; url: string; auth: string | null; type: string | null; body: string }[] = [];

async function fakeFetch(input: string, init: RequestInit = {}): Promise<Response> {
  const req = new Request(input, init);
  seen.push({ method: req.method, url: req.url.replace(/^http:\/\/service\.test/, ""), auth: req.headers.get("authorization"),
    type: req.headers.get("content-type"), body: init.body ? String(init.body) : "" });
  const a = handler(req);
  const signal = init.signal;
  if (a.headersAfterMs) {
    await new Promise<void>((resolve, reject) => {
      const t = setTimeout(resolve, a.headersAfterMs);
      signal?.addEventListener("abort", () => {
        clearTimeout(t);
        reject(new DOMException("The operation was aborted.", "AbortError"));
      });
    });
  }
  const text = a.body ?? "";
  let body: BodyInit = text;
  if (a.bodyChunkMs) {
    const bytes = new TextEncoder().encode(text);
    let at = 0;
    body = new ReadableStream<Uint8Array>({
      pull: (c) =>
        new Promise<void>((r) =>
          setTimeout(() => {
            if (at >= bytes.length) c.close();
            else c.enqueue(bytes.slice(at, (at += 64)));
            r();
          }, a.bodyChunkMs),
        ),
    });
  }
  return new Response(body, { status: a.status ?? 200, statusText: a.statusText ?? "", headers: { "Content-Type": a.type ?? "application/json" } });
}

let client: typeof import("./client");
beforeEach(async () => {
  seen.length = 0;
  token.value = "tok-1";
  vi.stubEnv("VITE_SPRITE_API_BASE", BASE + "/");
  vi.stubGlobal("fetch", fakeFetch);
  vi.resetModules();
  client = await import("./client");
});
afterEach(() => {
  vi.unstubAllEnvs();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const reply = (status: number, body: string, type = "application/json", statusText?: string): Handler =>
  () => ({ status, body, type, statusText });

describe("the request helpers against a service", () => {
  it("sends JSON with the token and answers the parsed body", async () => {
    handler = reply(200, JSON.stringify({ accessToken: "t", user: { email: "e" } }));
    expect(await client.postJson("/auth/login", { email: "e", password: " p " })).toEqual({ accessToken: "t", user: { email: "e" } });
    expect(await client.postJsonAuth("/sprite/chat", { message: "hi" })).toBeTruthy();
    expect(await client.getJsonAuth("/sprite")).toBeTruthy();
    expect(seen.map((s) => [s.method, s.url, s.auth, s.type])).toEqual([
      ["POST", "/api/auth/login", null, "application/json"],
      ["POST", "/api/sprite/chat", "Bearer tok-1", "application/json"],
      ["GET", "/api/sprite", "Bearer tok-1", null],
    ]);
    expect(JSON.parse(seen[0].body)).toEqual({ email: "e", password: " p " });
  });

  it.each<[string, Handler, number, string]>([
    ["a JSON message", reply(500, JSON.stringify({ message: "the service is having trouble" })), 500, "the service is having trouble"],
    ["an HTML body", reply(500, "<html><h1>500</h1></html>", "text/html", "Internal Server Error"), 500, "Internal Server Error"],
    ["an empty message", reply(404, JSON.stringify({ message: "" }), "application/json", "Not Found"), 404, "Not Found"],
    ["a message that is not text", reply(409, JSON.stringify({ message: 7 }), "application/json", "Conflict"), 409, "Conflict"],
    ["no body and no status text", reply(502, "", "text/plain", ""), 502, ""],
    ["a refused token", reply(401, JSON.stringify({ message: "access token has been revoked" })), 401, "access token has been revoked"],
  ])("a failure with %s becomes an ApiError with that status and message", async (_n, h, status, message) => {
    handler = h;
    for (const call of [() => client.postJson("/x", {}), () => client.getJsonAuth("/x"), () => client.postJsonAuth("/x", {})]) {
      const e = await call().catch((err: unknown) => err);
      expect(e).toBeInstanceOf(client.ApiError);
      expect(e).toMatchObject({ name: "ApiError", status, message });
    }
  });

  it("fails with the parse error, not an ApiError, when a success is not JSON", async () => {
    handler = reply(200, "this is not JSON", "text/plain");
    const e = await client.getJsonAuth("/sprite").catch((err: unknown) => err);
    expect(e).toBeInstanceOf(SyntaxError);
  });

  it("sends nothing for an authorised call while signed out", async () => {
    handler = reply(200, "{}");
    for (const value of [null, ""]) {
      token.value = value;
      for (const call of [() => client.getJsonAuth("/sprite"), () => client.postJsonAuth("/sprite/chat", {}), () => client.fetchPetBubble("pip")]) {
        await expect(call()).rejects.toMatchObject({ name: "ApiError", status: 401, message: "not authenticated" });
      }
    }
    expect(seen).toEqual([]);
  });

  it("aborts when the headers come later than the time-out", async () => {
    vi.useFakeTimers();
    handler = () => ({ body: "{}", headersAfterMs: 600 });
    const outcome = client.fetchWithTimeout(`${BASE}/slow`, {}, 150).catch((err: unknown) => err);
    await vi.advanceTimersByTimeAsync(150);
    const e = await outcome;
    expect(e).toMatchObject({ name: "AbortError" });
    expect(e).not.toBeInstanceOf(client.ApiError);
  });

  it("still lets the caller's own signal cancel the request", async () => {
    handler = () => ({ body: "{}", headersAfterMs: 10_000 });
    const caller = new AbortController();
    const outcome = client.fetchWithTimeout(`${BASE}/slow`, { signal: caller.signal }, 60_000).catch((err: unknown) => err);
    caller.abort();
    expect(await outcome).toMatchObject({ name: "AbortError" });
  });

  it("does not cut a body that streams slowly after early headers", async () => {
    vi.useFakeTimers();
    const text = JSON.stringify({ items: Array.from({ length: 200 }, (_, i) => `sprite-${i}`) });
    handler = () => ({ body: text, bodyChunkMs: 1000 });
    const res = await client.fetchWithTimeout(`${BASE}/slow-body`, {}, 150);
    const body = res.json();
    await vi.advanceTimersByTimeAsync(200_000);
    expect(await body).toEqual(JSON.parse(text));
  });

  it("reads a slow body of an authorised call in full, long after 15 s", async () => {
    vi.useFakeTimers();
    const list = Array.from({ length: 50 }, (_, i) => ({ id: `s${i}` }));
    handler = () => ({ body: JSON.stringify(list), bodyChunkMs: 2000 });
    const outcome = client.getJsonAuth("/sprite");
    await vi.advanceTimersByTimeAsync(120_000);
    expect(await outcome).toEqual(list);
  });

  it("reads the bubble's text, and nothing when the answer has none", async () => {
    handler = reply(200, JSON.stringify({ text: "hello there" }));
    expect(await client.fetchPetBubble("a/b c", "zh")).toBe("hello there");
    handler = reply(200, JSON.stringify({}));
    expect(await client.fetchPetBubble("pip")).toBeUndefined();
    expect(seen.map((s) => s.url)).toEqual(["/api/pet/a/b%20c/bubble?locale=zh", "/api/pet/pip/bubble"]);
  });
});

describe("the 15-second limit of the helpers", () => {
  it.each([
    ["postJson", () => client.postJson("/auth/login", {})],
    ["getJsonAuth", () => client.getJsonAuth("/sprite")],
    ["postJsonAuth", () => client.postJsonAuth("/sprite/chat", {})],
  ])("%s gives up exactly at 15 s without headers", async (_name, call) => {
    vi.useFakeTimers();
    const signals: AbortSignal[] = [];
    vi.stubGlobal("fetch", (_url: string, init: RequestInit) => {
      signals.push(init.signal!);
      return new Promise((_res, rej) => init.signal!.addEventListener("abort", () => rej(new DOMException("aborted", "AbortError"))));
    });
    const outcome = call().then(
      () => "resolved",
      (e: { name: string }) => e.name,
    );
    await vi.advanceTimersByTimeAsync(client.API_TIMEOUT_MS - 1);
    expect(signals).toHaveLength(1);
    expect(signals[0].aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe("AbortError");
    vi.unstubAllGlobals();
  });
});
