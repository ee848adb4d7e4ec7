import type { ClipFrameSource } from "../../sprite";
import type { BehaviorEnv, FrameScheduler, SystemSignalSource } from "../model/env";
import { shellSignals } from "./signals";

/**
 * Animation frames that are not requested while the page is hidden: a request
 * made then waits for the page to become visible again, so a hidden overlay
 * costs nothing per frame.
 */
export function createAnimationFrames(win: Window = window): FrameScheduler {
  const doc = win.document;
  let nextHandle = 1;
  const running = new Map<number, number>();
  const waiting = new Map<number, (t: number) => void>();
  let listening = false;

  const schedule = (handle: number, callback: (t: number) => void) => {
    running.set(
      handle,
      win.requestAnimationFrame((t) => {
        running.delete(handle);
        callback(t);
      }),
    );
  };
  const stopListening = () => {
    if (!listening) return;
    doc.removeEventListener("visibilitychange", onVisibility);
    listening = false;
  };
  function onVisibility() {
    if (doc.hidden) return;
    stopListening();
    const ready = [...waiting];
    waiting.clear();
    for (const [handle, callback] of ready) schedule(handle, callback);
  }

  return {
    request(callback) {
      const handle = nextHandle++;
      if (doc.hidden) {
        waiting.set(handle, callback);
        if (!listening) {
          listening = true;
          doc.addEventListener("visibilitychange", onVisibility);
        }
      } else {
        schedule(handle, callback);
      }
      return handle;
    },
    cancel(handle) {
      const id = running.get(handle);
      if (id !== undefined) win.cancelAnimationFrame(id);
      running.delete(handle);
      waiting.delete(handle);
      if (waiting.size === 0) stopListening();
    },
  };
}

/**
 * The page's clocks, frames and timers, and the native side's system signals;
 * `clip`: the new frames of the sprite's clip (`clipFramesOf` its renderer).
 */
export function createBrowserEnv(
  signals: SystemSignalSource = shellSignals,
  clip: ClipFrameSource | null = null,
  win: Window = window,
): BehaviorEnv {
  return {
    clock: {
      now: () => win.performance.now(),
      localHour: () => new Date().getHours(),
      localMinute: () => new Date().getMinutes(),
    },
    random: Math.random,
    frames: createAnimationFrames(win),
    timers: {
      setTimeout: (callback, ms) => win.setTimeout(callback, ms),
      clearTimeout: (handle) => win.clearTimeout(handle as number),
    },
    signals,
    clip,
  };
}
