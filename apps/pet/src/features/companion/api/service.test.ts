// @vitest-environment node
// The weather request against a service that never answers: it is given up
// after the client's 15 s, so the check chain can arm its next check.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const BASE = "http://service.test/api";

const asked: Array<{ url: string; auth: string | null; credentials: string | undefined }> = [];

function silentFetch(input: string, init: RequestInit = {}): Promise<Response> {
  asked.push({ url: input, auth: new Headers(init.headers).get("authorization"), credentials: init.credentials });
  return new Promise((_resolve, reject) =>
    init.signal?.addEventListener("abort", () => reject(new DOMException("The operation was aborted.", "AbortError"))),
  );
}

let service: typeof import("./service");
beforeEach(async () => {
  asked.length = 0;
  vi.stubEnv("VITE_SPRITE_API_BASE", BASE + "/");
  vi.stubGlobal("fetch", silentFetch);
  vi.resetModules();
  service = await import("./service");
});
afterEach(() => {
  vi.unstubAllEnvs();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("the weather request", () => {
  it("is a plain request that gives up after 15 s without an answer", async () => {
    vi.useFakeTimers();
    let settled: unknown = "pending";
    const outcome = service.fetchWeather("/sprite/weather?city=London").then(
      () => (settled = "answered"),
      (e: unknown) => (settled = e),
    );
    await vi.advanceTimersByTimeAsync(14_999);
    expect(settled).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);
    await outcome;
    expect(settled).toMatchObject({ name: "AbortError" });
    expect(asked).toEqual([{ url: `${BASE}/sprite/weather?city=London`, auth: null, credentials: "omit" }]);
  });
});
