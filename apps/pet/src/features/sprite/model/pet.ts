// The GLB pet's pure rules: which way it faces, which clip an action plays, the camera's span.

export const PX_PER_UNIT = 120;

/** The sign of the model's x scale: +1 direction always looks right, whichever way the model was built. */
export function petFacing(faceDir: string | undefined, direction: number): 1 | -1 {
  const base = faceDir === "-x" ? -1 : 1;
  return (direction >= 0 ? base : -base) as 1 | -1;
}

/** The named clip when the file has it, else the file's first; none for a file without clips. */
export function chooseClip<T extends { name: string }>(clips: readonly T[], clipName: string | undefined): T | undefined {
  if (clips.length === 0) return undefined;
  return (clipName ? clips.find((c) => c.name === clipName) : undefined) ?? clips[0];
}

/** The orthographic camera's half extent in 3D units for a window of w x h CSS px. */
export function cameraSpan(w: number, h: number): { halfW: number; halfH: number } {
  return { halfW: w / (2 * PX_PER_UNIT), halfH: h / (2 * PX_PER_UNIT) };
}
