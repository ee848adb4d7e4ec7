// @vitest-environment node
import { ATTEMPT_LIMIT_MS, BrowserSignInAttempt, POLL_INTERVAL_MS, type AttemptDeps, type PollAnswer } from "./browserSignIn";
import { makeSignInCode, signInPageUrl, siteLanguage } from "./endpoints";

// A clock whose timers run only when the test moves time on.
function fakeClock() {
  let now = 1_000_000;
  let next = 1;
  const timers = new Map<number, { at: number; fn: () => void }>();
  return {
    now: () => now,
    setTimeout: (fn: () => void, ms: number) => {
      timers.set(next, { at: now + ms, fn });
      return next++;
    },
    clearTimeout: (h: unknown) => void timers.delete(h as number),
    pending: () => timers.size,
    async advance(ms: number) {
      const end = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].fn();
        for (let i = 0; i < 10; i++) await Promise.resolve();
      }
      now = end;
    },
  };
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

function setup(answers: (code: string, n: number) => Promise<PollAnswer>) {
  const clock = fakeClock();
  const polls: string[] = [];
  const saved: [string, unknown][] = [];
  const events: string[] = [];
  const deps: AttemptDeps = {
    clock,
    poll: (code) => {
      polls.push(code);
      return answers(code, polls.length);
    },
    complete: async (token, user) => void saved.push([token, user]),
    onSuccess: () => events.push("success"),
    onTimeout: () => events.push("timeout"),
  };
  return { clock, polls, saved, events, deps };
}

describe("a browser sign-in attempt", () => {
  it("polls 2 s after start and 2 s after each answer until one brings a token", async () => {
    const t = setup(async (_c, n) => (n < 3 ? { status: "pending" } : { status: "ok", accessToken: "tok", user: { email: "a@b" } }));
    new BrowserSignInAttempt("code-1", t.deps);
    await t.clock.advance(POLL_INTERVAL_MS - 1);
    expect(t.polls).toEqual([]);
    await t.clock.advance(1);
    expect(t.polls).toEqual(["code-1"]);
    await t.clock.advance(2 * POLL_INTERVAL_MS);
    expect(t.polls).toHaveLength(3);
    expect(t.saved).toEqual([["tok", { email: "a@b" }]]);
    expect(t.events).toEqual(["success"]);
    expect(t.clock.pending()).toBe(0);
  });

  it.each<[string, () => Promise<PollAnswer>]>([
    ["ok without a token", async () => ({ status: "ok" })],
    ["ok with an empty token", async () => ({ status: "ok", accessToken: "" })],
    ["a token without ok", async () => ({ status: "pending", accessToken: "tok" })],
    ["expired", async () => ({ status: "expired" })],
    ["a body that is not JSON", async () => Promise.reject(new SyntaxError("Unexpected token"))],
    ["no connection", async () => Promise.reject(new TypeError("Load failed"))],
  ])("keeps polling after %s", async (_name, answer) => {
    const t = setup(answer);
    new BrowserSignInAttempt("c", t.deps);
    await t.clock.advance(3 * POLL_INTERVAL_MS);
    expect(t.polls).toHaveLength(3);
    expect(t.saved).toEqual([]);
    expect(t.events).toEqual([]);
  });

  it("retries when saving the session fails", async () => {
    const t = setup(async () => ({ status: "ok", accessToken: "tok" }));
    let failures = 1;
    const complete = t.deps.complete;
    t.deps.complete = async (tok, user) => {
      if (failures-- > 0) throw new Error("store failed");
      return complete(tok, user);
    };
    new BrowserSignInAttempt("c", t.deps);
    await t.clock.advance(2 * POLL_INTERVAL_MS);
    expect(t.polls).toHaveLength(2);
    expect(t.events).toEqual(["success"]);
  });

  it("arms the next poll only after a slow answer arrives", async () => {
    const slow = deferred<PollAnswer>();
    const t = setup((_c, n) => (n === 1 ? slow.promise : Promise.resolve({ status: "pending" })));
    new BrowserSignInAttempt("c", t.deps);
    await t.clock.advance(POLL_INTERVAL_MS + 10_000);
    expect(t.polls).toHaveLength(1);
    slow.resolve({ status: "pending" });
    await flush();
    await t.clock.advance(POLL_INTERVAL_MS - 1);
    expect(t.polls).toHaveLength(1);
    await t.clock.advance(1);
    expect(t.polls).toHaveLength(2);
  });

  it("ends with the time-out once more than five minutes have passed, and saves nothing afterwards", async () => {
    const t = setup(async () => ({ status: "pending" }));
    new BrowserSignInAttempt("c", t.deps);
    await t.clock.advance(ATTEMPT_LIMIT_MS);
    expect(t.events).toEqual([]);
    await t.clock.advance(POLL_INTERVAL_MS);
    expect(t.events).toEqual(["timeout"]);
    const count = t.polls.length;
    await t.clock.advance(10 * POLL_INTERVAL_MS);
    expect(t.polls).toHaveLength(count);
    expect(t.clock.pending()).toBe(0);
  });

  it("saves nothing from an answer that arrives after the attempt was cancelled", async () => {
    const answer = deferred<PollAnswer>();
    const t = setup(() => answer.promise);
    const attempt = new BrowserSignInAttempt("old", t.deps);
    await t.clock.advance(POLL_INTERVAL_MS);
    expect(t.polls).toEqual(["old"]);
    attempt.stop();
    answer.resolve({ status: "ok", accessToken: "stale" });
    await flush();
    await t.clock.advance(10 * POLL_INTERVAL_MS);
    expect(t.saved).toEqual([]);
    expect(t.events).toEqual([]);
    expect(t.polls).toEqual(["old"]);
  });

  it("leaves exactly one attempt polling when a new one replaces a cancelled one", async () => {
    const t = setup(async () => ({ status: "pending" }));
    const first = new BrowserSignInAttempt("first", t.deps);
    await t.clock.advance(POLL_INTERVAL_MS);
    first.stop();
    new BrowserSignInAttempt("second", t.deps);
    await t.clock.advance(5 * POLL_INTERVAL_MS);
    expect(t.polls.filter((c) => c === "first")).toHaveLength(1);
    expect(t.polls.filter((c) => c === "second")).toHaveLength(5);
  });
});

describe("sign-in codes and the web sign-in page", () => {
  it("takes the code from the cryptographic source, never from a guessable one", () => {
    expect(makeSignInCode({ randomUUID: () => "11111111-2222-4333-8444-555555555555" })).toBe(
      "11111111-2222-4333-8444-555555555555",
    );
    const bytes = (a: Uint8Array<ArrayBuffer>) => (a.fill(0xab), a);
    expect(makeSignInCode({ getRandomValues: bytes })).toMatch(/^abababab-abab-4bab-abab-abababababab$/);
    expect(() => makeSignInCode({})).toThrow();
    expect(() => makeSignInCode(undefined)).toThrow();
    const real = new Set(Array.from({ length: 50 }, () => makeSignInCode(globalThis.crypto)));
    expect(real.size).toBe(50);
    for (const c of real) expect(c).toMatch(/^[0-9a-f-]{36}$/);
  });

  it.each<[string | undefined | null, string]>([
    ["zh", "zh"],
    ["zh-CN", "zh"],
    ["ja", "ja"],
    ["en", "en"],
    ["de", "en"],
    ["", "en"],
    [undefined, "en"],
    [null, "en"],
  ])("language %s gives the segment %s", (lang, segment) => {
    expect(siteLanguage(lang)).toBe(segment);
    expect(signInPageUrl("https://site.example", lang, "ab-12", "wechat")).toBe(
      `https://site.example/${segment}/auth?desktop_code=ab-12&provider=wechat`,
    );
  });
});
