import type { FrameSource } from "../model/frameLoop";

/** The page's animation frames and monotonic clock. */
export const animationFrames: FrameSource = {
  now: () => performance.now(),
  request: (cb) => requestAnimationFrame(cb),
  cancel: (id) => cancelAnimationFrame(id),
};
