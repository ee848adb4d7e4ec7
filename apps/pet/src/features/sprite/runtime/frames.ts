import type { FrameSource } from "../model/petWalker";

/** The page's animation frames and monotonic clock. */
export const animationFrames: FrameSource = {
  now: () => performance.now(),
  request: (cb) => requestAnimationFrame(cb),
  cancel: (id) => cancelAnimationFrame(id),
};
