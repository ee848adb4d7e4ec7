// @vitest-environment node
import { describe, expect, it } from "vitest";
import { createAnimationFrames } from "./browserEnv";

function fakeWindow() {
  const listeners = new Set<() => void>();
  const rafs = new Map<number, (t: number) => void>();
  let next = 100;
  const win = {
    document: {
      hidden: false,
      addEventListener: (_: string, fn: () => void) => listeners.add(fn),
      removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
    },
    requestAnimationFrame: (cb: (t: number) => void) => {
      rafs.set(++next, cb);
      return next;
    },
    cancelAnimationFrame: (id: number) => rafs.delete(id),
  };
  return {
    win: win as unknown as Window,
    rafs,
    listeners,
    setHidden(hidden: boolean) {
      win.document.hidden = hidden;
      for (const fn of [...listeners]) fn();
    },
    runFrames(t: number) {
      const ready = [...rafs.values()];
      rafs.clear();
      ready.forEach((cb) => cb(t));
    },
  };
}

describe("animation frames", () => {
  it("requests no frame while the page is hidden and delivers it once visible", () => {
    const w = fakeWindow();
    const frames = createAnimationFrames(w.win);
    const seen: number[] = [];
    w.setHidden(true);
    const handle = frames.request((t) => seen.push(t));
    expect(handle).toBeGreaterThan(0);
    expect(w.rafs.size).toBe(0);
    expect(w.listeners.size).toBe(1);
    w.setHidden(false);
    expect(w.rafs.size).toBe(1);
    expect(w.listeners.size).toBe(0);
    w.runFrames(5);
    expect(seen).toEqual([5]);
  });

  it("cancels a running or a waiting request", () => {
    const w = fakeWindow();
    const frames = createAnimationFrames(w.win);
    const seen: number[] = [];
    frames.cancel(frames.request((t) => seen.push(t)));
    expect(w.rafs.size).toBe(0);
    w.setHidden(true);
    frames.cancel(frames.request((t) => seen.push(t)));
    expect(w.listeners.size).toBe(0);
    w.setHidden(false);
    w.runFrames(1);
    expect(seen).toEqual([]);
  });
});
