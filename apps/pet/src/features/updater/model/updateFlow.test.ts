import { describe, expect, it } from "vitest";
import { en } from "../locales/en";
import {
  classifyUpdateError,
  formatMegabytes,
  runUpdate,
  updateStatusText,
  type Updater,
  type UpdaterEvent,
  type UpdateState,
} from "./updateFlow";

// The English table with {{name}} filled in, answering the key when it has none.
const t = (key: string, options: Record<string, unknown> = {}) => {
  const text = (en as Record<string, string>)[key];
  return text === undefined ? key : text.replace(/\{\{(\w+)\}\}/g, (_, name: string) => String(options[name]));
};

describe("classifyUpdateError", () => {
  it.each([
    ["no update endpoint is configured", "updateServiceUnavailable"],
    ["Could not fetch a valid release JSON from the remote endpoints", "updateServiceUnavailable"],
    ["network error: Connection refused", "updateNetworkFailed"],
    ["failed to fetch", "updateNetworkFailed"],
    ["dns lookup failed", "updateNetworkFailed"],
    ["DNS lookup failed", "DNS lookup failed"],
    ["Endpoint gone", "Endpoint gone"],
    ["the update's signature does not match the downloaded file", "the update's signature does not match the downloaded file"],
  ])("%s -> %s", (message, code) => {
    expect(classifyUpdateError(new Error(message))).toBe(code);
    expect(classifyUpdateError(message)).toBe(code);
  });
});

describe("formatMegabytes", () => {
  it.each([
    [0, "0.0"],
    [2621440, "2.5"],
    [1048576, "1.0"],
    [104857, "0.1"],
    [52428800, "50.0"],
  ])("%d bytes -> %s", (bytes, text) => expect(formatMegabytes(bytes)).toBe(text));
});

describe("updateStatusText", () => {
  it.each<[UpdateState, string]>([
    [{ state: "idle" }, en["settings.updateDesc"]],
    [{ state: "checking" }, "Connecting to the update service..."],
    [{ state: "latest" }, "You are already on the latest version."],
    [{ state: "available", version: "0.3.5" }, "Version 0.3.5 is available. Preparing the download."],
    [{ state: "downloading", downloaded: 1048576, total: 2621440 }, "Downloading update: 1.0 / 2.5 MB."],
    [{ state: "downloading", downloaded: 0, total: null }, "Downloading update: 0.0 MB."],
    [{ state: "downloading", downloaded: 1048576, total: 0 }, "Downloading update: 1.0 MB."],
    [{ state: "installing" }, "Update downloaded. Installing and restarting."],
    [{ state: "error", message: "updateServiceUnavailable" }, "The update service is not configured or unavailable yet."],
    [{ state: "error", message: "updateNetworkFailed" }, "Could not connect to the update service. Try again later."],
    [{ state: "error", message: "the update download is incomplete" }, "the update download is incomplete"],
  ])("%j", (state, text) => expect(updateStatusText(t, state)).toBe(text));
});

function fakeUpdater(opts: {
  offer?: { version: string } | null;
  checkError?: unknown;
  events?: UpdaterEvent[];
  installError?: unknown;
}) {
  const calls: string[] = [];
  const updater: Updater = {
    check: async () => {
      calls.push("check");
      if (opts.checkError) throw opts.checkError;
      return opts.offer ?? null;
    },
    downloadAndInstall: async (onEvent) => {
      calls.push("install");
      for (const e of opts.events ?? []) onEvent(e);
      if (opts.installError) throw opts.installError;
    },
    restart: async () => {
      calls.push("restart");
    },
  };
  return { updater, calls };
}

describe("runUpdate", () => {
  it("ends at latest when nothing newer is offered", async () => {
    const { updater, calls } = fakeUpdater({ offer: null });
    const states: UpdateState[] = [];
    await runUpdate(updater, (s) => states.push(s));
    expect(states).toEqual([{ state: "checking" }, { state: "latest" }]);
    expect(calls).toEqual(["check"]);
  });

  it("follows the download and restarts after installing", async () => {
    const { updater, calls } = fakeUpdater({
      offer: { version: "0.3.5" },
      events: [
        { event: "Started", data: { contentLength: 300 } },
        { event: "Progress", data: { chunkLength: 100 } },
        { event: "Progress", data: { chunkLength: 200 } },
        { event: "Finished", data: {} },
      ],
    });
    const states: UpdateState[] = [];
    await runUpdate(updater, (s) => states.push(s));
    expect(states).toEqual([
      { state: "checking" },
      { state: "available", version: "0.3.5" },
      { state: "downloading", downloaded: 0, total: 300 },
      { state: "downloading", downloaded: 100, total: 300 },
      { state: "downloading", downloaded: 300, total: 300 },
      { state: "installing" },
    ]);
    expect(calls).toEqual(["check", "install", "restart"]);
  });

  it("counts without a total when the length is unknown", async () => {
    const { updater } = fakeUpdater({
      offer: { version: "1.0.0" },
      events: [
        { event: "Started", data: { contentLength: null } },
        { event: "Progress", data: { chunkLength: 5 } },
      ],
    });
    const states: UpdateState[] = [];
    await runUpdate(updater, (s) => states.push(s));
    expect(states.slice(2, 4)).toEqual([
      { state: "downloading", downloaded: 0, total: null },
      { state: "downloading", downloaded: 5, total: null },
    ]);
  });

  it.each([
    [{ checkError: new Error("no update endpoint is configured") }, "updateServiceUnavailable"],
    [{ checkError: "network error: timed out" }, "updateNetworkFailed"],
    [
      { offer: { version: "0.3.5" }, installError: "the update's signature does not match the downloaded file" },
      "the update's signature does not match the downloaded file",
    ],
  ])("ends in the error state without restarting: %j", async (opts, message) => {
    const { updater, calls } = fakeUpdater(opts);
    const states: UpdateState[] = [];
    await runUpdate(updater, (s) => states.push(s));
    expect(states.at(-1)).toEqual({ state: "error", message });
    expect(calls).not.toContain("restart");
  });
});
