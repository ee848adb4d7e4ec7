// @vitest-environment node
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

const token = vi.hoisted(() => ({ value: "tok-1" as string | null }));
vi.mock("./session", () => ({ getToken: async () => token.value }));

type Handler = (req: IncomingMessage, res: ServerResponse, body: string) => void;

// A fake companion service on a free loopback port.
let server: Server;
let base: string;
let handler: Handler;
const seen: { method?: string; url?: string; auth?: string; type?: string; body: string }[] = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      seen.push({ method: req.method, url: req.url, auth: req.headers.authorization, type: req.headers["content-type"], body });
      handler(req, res, body);
    });
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}/api`;
});
afterAll(() => new Promise<void>((r) => server.close(() => r())));

let client: typeof import("./client");
beforeEach(async () => {
  seen.length = 0;
  token.value = "tok-1";
  vi.stubEnv("VITE_SPRITE_API_BASE", base + "/");
  vi.resetModules();
  client = await import("./client");
});
afterEach(() => {
  vi.unstubAllEnvs();
  vi.useRealTimers();
});

const reply = (status: number, body: string, type = "application/json", statusText?: string): Handler =>
  (_req, res) => {
    res.writeHead(status, statusText, { "Content-Type": type });
    res.end(body);
  };

describe("the request helpers against a service", () => {
  it("sends JSON with the token and answers the parsed body", async () => {
    handler = reply(200, JSON.stringify({ accessToken: "t", user: { email: "e" } }));
    expect(await client.postJson("/auth/login", { email: "e", password: " p " })).toEqual({ accessToken: "t", user: { email: "e" } });
    expect(await client.postJsonAuth("/sprite/chat", { message: "hi" })).toBeTruthy();
    expect(await client.getJsonAuth("/sprite")).toBeTruthy();
    expect(seen.map((s) => [s.method, s.url, s.auth, s.type])).toEqual([
      ["POST", "/api/auth/login", undefined, "application/json"],
      ["POST", "/api/sprite/chat", "Bearer tok-1", "application/json"],
      ["GET", "/api/sprite", "Bearer tok-1", undefined],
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
    handler = (_req, res) => setTimeout(() => reply(200, "{}")(_req, res, ""), 600);
    const e = await client.fetchWithTimeout(`${base}/slow`, {}, 150).catch((err: unknown) => err);
    expect(e).toMatchObject({ name: "AbortError" });
    expect(e).not.toBeInstanceOf(client.ApiError);
  });

  it("does not cut a body that streams slowly after early headers", async () => {
    const text = JSON.stringify({ items: Array.from({ length: 200 }, (_, i) => `sprite-${i}`) });
    handler = (_req, res) => {
      res.writeHead(200, { "Content-Type": "application/json" });
      let i = 0;
      const step = () => {
        if (i >= text.length) return res.end();
        res.write(text.slice(i, i + 400));
        i += 400;
        setTimeout(step, 60);
      };
      step();
    };
    const res = await client.fetchWithTimeout(`${base}/slow-body`, {}, 150);
    expect(await res.json()).toEqual(JSON.parse(text));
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
