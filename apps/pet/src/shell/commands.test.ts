import { nativeSourcesMatching } from "../test/nativeSource";
import * as commands from "./commands";

const sent: Array<{ cmd: string; args: Record<string, unknown> }> = [];
vi.mock("./core", () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) => {
    sent.push({ cmd, args });
    return Promise.resolve(null);
  },
}));

// One call per binding; the record type makes a new binding without a call here a type error.
const calls: Record<keyof typeof commands, () => Promise<unknown>> = {
  getMousePosition: () => commands.getMousePosition(),
  setClickThrough: () => commands.setClickThrough(true),
  listMonitors: () => commands.listMonitors(),
  moveOverlayToMonitor: () => commands.moveOverlayToMonitor(1),
  isForegroundFullscreen: () => commands.isForegroundFullscreen(),
  getForegroundWindowInfo: () => commands.getForegroundWindowInfo(),
  setTrayTooltip: () => commands.setTrayTooltip("Velkamo"),
  openUrl: () => commands.openUrl("https://example.com/"),
  openFolder: () => commands.openFolder("/tmp"),
  convertPath: () => commands.convertPath("C:/a/b"),
  combineConfigPath: () => commands.combineConfigPath("settings.json"),
  getSoftwareRender: () => commands.getSoftwareRender(),
  setSoftwareRender: () => commands.setSoftwareRender(false),
  restartApp: () => commands.restartApp(),
  quitApp: () => commands.quitApp(),
  reportFrontendError: () => commands.reportFrontendError("boom", "/ a.js:1"),
  reopenMainWindow: () => commands.reopenMainWindow(),
  openSettingsWindow: () => commands.openSettingsWindow(),
  getSystemSignals: () => commands.getSystemSignals(),
  getMemoryUsage: () => commands.getMemoryUsage(),
  getBatteryStatus: () => commands.getBatteryStatus(),
  protectText: () => commands.protectText("secret"),
  revealProtectedText: () => commands.revealProtectedText("vlk-protected:box:AAAA"),
  forgetProtectedText: () => commands.forgetProtectedText("vlk-protected:box:AAAA"),
  speakLine: () => commands.speakLine("你好", "zh", 80, 105),
};

type ArgKind = "string" | "boolean" | "u64" | "optional_string" | "value";

/** The index just past the brace that closes the block opening at `open`. */
function blockEnd(text: string, open: number): number {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === "{") depth++;
    else if (text[i] === "}" && --depth === 0) return i + 1;
  }
  return text.length;
}

/** The commands the native dispatcher knows and the argument keys each reads, in order. */
function nativeCommands(): Map<string, Array<[key: string, kind: ArgKind]>> {
  const files = nativeSourcesMatching(/kCommands\s*=/);
  expect(files.map(([path]) => path)).toHaveLength(1);
  const [[, text]] = files;
  const table = text.slice(text.search(/kCommands\s*=/));
  const out = new Map<string, Array<[string, ArgKind]>>();
  for (const [, name, handler] of table.matchAll(/\{\s*"([a-z_]+)"\s*,\s*(\w+)\s*\}/g)) {
    const start = text.search(new RegExp(`void ${handler}\\(`));
    expect(start, `handler ${handler}`).toBeGreaterThanOrEqual(0);
    const body = text.slice(start, blockEnd(text, text.indexOf("{", start)));
    out.set(
      name,
      [...body.matchAll(/\.(string|boolean|u64|optional_string|value)\("([a-z_]+)"\)/g)].map(([, kind, key]) => [
        key,
        kind as ArgKind,
      ]),
    );
  }
  return out;
}

const fits: Record<ArgKind, (v: unknown) => boolean> = {
  string: (v) => typeof v === "string",
  boolean: (v) => typeof v === "boolean",
  u64: (v) => Number.isInteger(v) && (v as number) >= 0,
  optional_string: (v) => v === null || typeof v === "string",
  // Any JSON; the command checks the shape itself.
  value: (v) => v !== undefined,
};

describe("command bindings", () => {
  beforeEach(() => {
    sent.length = 0;
  });

  it("cover every native command, each with the argument keys and types it reads", async () => {
    const native = nativeCommands();
    expect(native.size).toBe(25);

    const byCommand = new Map<string, Record<string, unknown>>();
    for (const [name, call] of Object.entries(calls)) {
      sent.length = 0;
      await call();
      expect(sent, name).toHaveLength(1);
      byCommand.set(sent[0].cmd, sent[0].args);
    }
    expect([...byCommand.keys()].sort()).toEqual([...native.keys()].sort());

    for (const [cmd, keys] of native) {
      const args = byCommand.get(cmd)!;
      expect(Object.keys(args), cmd).toEqual(keys.map(([key]) => key));
      for (const [key, kind] of keys) expect(fits[kind](args[key]), `${cmd}.${key}`).toBe(true);
    }
  });

  it("send a missing error source as null", async () => {
    await commands.reportFrontendError("boom");
    expect(sent).toEqual([{ cmd: "report_frontend_error", args: { message: "boom", source: null } }]);
  });
});
