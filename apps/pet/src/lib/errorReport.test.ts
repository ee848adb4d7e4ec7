import type { FakeShell } from "../test/fakeShell";

vi.mock("../shell/core", async () => (await import("../test/fakeShell")).fakeCoreModule());

type ErrorReportModule = typeof import("./errorReport");
let mod: ErrorReportModule;
let shell: FakeShell;

// Each case starts with a fresh report memory, as a freshly loaded window does.
beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(1_700_000_000_000);
  vi.resetModules();
  shell = (await import("../test/fakeShell")).fakeShell;
  shell.reset();
  mod = await import("./errorReport");
});
afterEach(() => vi.useRealTimers());

const sent = () => shell.callsOf("report_frontend_error").map((c) => c.args as { message: string; source: string });

function reportAt(schedule: Array<[ms: number, message: string]>) {
  const start = Date.now();
  for (const [ms, message] of schedule) {
    vi.setSystemTime(start + ms);
    mod.reportFrontendError(message, "/ src");
  }
  return sent().map((r) => r.message);
}

describe("reportFrontendError throttle", () => {
  it.each<[string, Array<[number, string]>, string[]]>([
    ["same message 7999 ms later is dropped", [[0, "A"], [7999, "A"]], ["A"]],
    ["same message 8000 ms later is sent again", [[0, "A"], [8000, "A"]], ["A", "A"]],
    ["A, B, A within a second are all sent", [[0, "A"], [300, "B"], [600, "A"]], ["A", "B", "A"]],
    [
      "a message recurring every second goes out every 8 s, not renewed by drops",
      Array.from({ length: 17 }, (_, i): [number, string] => [i * 1000, "tick"]),
      ["tick", "tick", "tick"],
    ],
  ])("%s", (_name, schedule, expected) => {
    expect(reportAt(schedule)).toEqual(expected);
  });

  it("cuts a 2500-character message to 2000 but remembers it whole", () => {
    const long = "x".repeat(2500);
    const differentTail = "x".repeat(2100) + "y".repeat(400);
    mod.reportFrontendError(long, "/ a.js:1");
    mod.reportFrontendError(long, "/ a.js:1");
    mod.reportFrontendError(differentTail, "/ a.js:1");
    const messages = sent().map((r) => r.message);
    expect(messages).toHaveLength(2);
    expect(messages.every((m) => m === "x".repeat(2000))).toBe(true);
  });

  it("never splits a character at the cut", () => {
    // 1999 letters and then emoji: a UTF-16 cut would leave half a surrogate pair.
    const message = "a".repeat(1999) + "😀".repeat(10);
    mod.reportFrontendError(message, "/ a.js:1");
    const [{ message: out }] = sent();
    expect(out).toBe("a".repeat(1999) + "😀");
    expect(Array.from(out)).toHaveLength(2000);
  });

  it("passes the source and ignores a failing native call", async () => {
    shell.state.failing.add("report_frontend_error");
    mod.reportFrontendError("boom", "/setting unhandledrejection");
    await shell.settle();
    expect(sent()).toEqual([{ message: "boom", source: "/setting unhandledrejection" }]);
  });
});

describe("thrownText", () => {
  // JavaScriptCore's stack: frames only, no "Name: message" line.
  const jscStack = "boomer@velkamo://localhost/assets/index.js:1:20\nglobal code@velkamo://localhost/assets/index.js:1:30";
  const jscError = (message: string) => {
    const e = new Error(message);
    Object.defineProperty(e, "stack", { value: jscStack });
    return e;
  };
  class QuotaError extends Error {
    override name = "QuotaError";
  }
  it.each<[string, unknown, string | undefined]>([
    ["a stack without the message gets name: message in front", jscError("boom"), `Error: boom\n${jscStack}`],
    ["a subclass names itself", Object.assign(new QuotaError("full"), { stack: jscStack }), `QuotaError: full\n${jscStack}`],
    ["a stack that holds the message stays as it is", { stack: "Error: x\n at f", message: "x", name: "Error" }, "Error: x\n at f"],
    ["an empty message adds nothing", jscError(""), jscStack],
    ["a message without a stack", { message: "only message" }, "only message"],
    ["a message that is not text", { message: 42 }, undefined],
    ["text is not an object", "x", undefined],
    ["null", null, undefined],
  ])("%s", (_name, value, expected) => {
    expect(mod.thrownText(value)).toBe(expected);
  });
});

describe("window listeners", () => {
  const at = (path: string) => window.history.replaceState(null, "", path);

  it.each<[string, string, ErrorEventInit, string, string]>([
    ["stack wins", "/", { error: { stack: "Error: x\n at f" }, message: "x", filename: "a.js", lineno: 3 }, "Error: x\n at f", "/ a.js:3"],
    ["no error object", "/setting", { message: "boom", filename: "http://x/app.js", lineno: 12 }, "boom", "/setting http://x/app.js:12"],
    ["line 0 leaves the line empty", "/setting", { message: "boom", filename: "app.js", lineno: 0 }, "boom", "/setting app.js:"],
    ["empty stack falls back to the message", "/", { error: { stack: "" }, message: "m" }, "m", "/ :"],
    ["a thrown object's message beats the event's text", "/", { error: { message: "gone" }, message: "Uncaught [object Object]" }, "gone", "/ :"],
  ])("error event: %s", (_name, path, init, message, source) => {
    at(path);
    mod.onWindowError(new ErrorEvent("error", init));
    expect(sent()).toEqual([{ message, source }]);
  });

  it.each<[string, unknown, string]>([
    ["plain text reason", "x", "x"],
    ["no reason", undefined, "undefined"],
    ["error with stack", { stack: "Error: bad\n at g", message: "bad" }, "Error: bad\n at g"],
    ["message without stack", { message: "only message" }, "only message"],
    ["named object without stack", { name: "AbortError", message: "stopped" }, "AbortError: stopped"],
    ["object without message or stack", { code: 3 }, "[object Object]"],
  ])("unhandled rejection: %s", (_name, reason, message) => {
    at("/");
    const event = new Event("unhandledrejection") as PromiseRejectionEvent;
    Object.defineProperty(event, "reason", { value: reason });
    mod.onUnhandledRejection(event);
    expect(sent()).toEqual([{ message, source: "/ unhandledrejection" }]);
  });
});
