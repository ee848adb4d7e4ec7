import { beforeEach, describe, expect, it } from "vitest";
import type { Updater } from "../model/updateFlow";
import { checkForUpdate, useUpdateStore } from "./useUpdateStore";

describe("checkForUpdate", () => {
  beforeEach(() => useUpdateStore.setState({ updateState: { state: "idle" }, running: false }));

  it("starts no second flow while one runs, in any of its states", async () => {
    let release: (v: { version: string } | null) => void = () => undefined;
    let checks = 0;
    const updater: Updater = {
      check: () => {
        checks++;
        return new Promise((r) => (release = r));
      },
      downloadAndInstall: async () => undefined,
      restart: async () => undefined,
    };
    const first = checkForUpdate(updater);
    await checkForUpdate(updater);
    expect(checks).toBe(1);
    release(null);
    await first;
    expect(useUpdateStore.getState().updateState).toEqual({ state: "latest" });
    // From "latest" a click starts again.
    const again = checkForUpdate(updater);
    release(null);
    await again;
    expect(checks).toBe(2);
  });
});
