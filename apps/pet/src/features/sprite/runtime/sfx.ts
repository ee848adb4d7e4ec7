import { SfxPlayer } from "../model/sfxPlayer";

/** A sound player on a real audio element (created at the first sound). */
export function createSfxPlayer(): SfxPlayer {
  return new SfxPlayer(() => new Audio());
}
