/** Why a wait for a clip's next frame ended without one. */
export type ClipStop =
  /** The clip on screen was switched, paused, emptied or ended. */
  | "changed"
  /** The clip still counts as playing but brought no frame for a while. */
  | "stalled";

/**
 * The new frames of the clip a sprite shows. Whoever changes the picture in
 * step with them (a move of the sprite) adds no frame of its own to the page:
 * the move reaches the screen with the clip's frame, at most at the clip's rate.
 */
export interface ClipFrameSource {
  /** True while a clip plays on screen and will bring new frames. */
  playing(): boolean;
  /**
   * Calls `onFrame` once, with the time of the clip's next new frame (on the
   * time line of animation frames). When the clip stops first, or plays
   * nothing when asked, `onStop` is called instead (never synchronously), so
   * the caller can carry on without it.
   */
  request(onFrame: (timestamp: number) => void, onStop: (why: ClipStop) => void): number;
  cancel(handle: number): void;
}
