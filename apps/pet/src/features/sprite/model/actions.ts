// Which action a video sprite shows first and which one a request for a name plays.
import type { SpriteAction, SpriteManifest } from "./manifest";

/** The clip an action plays, and whether it is the stacked-alpha MP4 (drawn through the compositor). */
export interface ClipChoice {
  url: string;
  stacked: boolean;
}

/**
 * The clip an action plays here. Where the web view keeps VP9's alpha
 * (`stackedOnly` false) that is its WebM clip, and its stacked-alpha MP4 when
 * it has no WebM; elsewhere only the stacked-alpha MP4.
 */
export function clipOf(action: SpriteAction | undefined, stackedOnly: boolean): ClipChoice | undefined {
  if (!action) return undefined;
  if (!stackedOnly && action.alpha) return { url: action.alpha, stacked: false };
  return action.alphaMp4 ? { url: action.alphaMp4, stacked: true } : undefined;
}

/**
 * The first action to show: the default when it has a clip, else walk, else idle,
 * else the first with a clip; without any clip the default, else the first action.
 */
export function preferredActionKey(manifest: SpriteManifest | null | undefined, stackedOnly: boolean): string | undefined {
  if (!manifest) return undefined;
  const names = Object.keys(manifest.actions ?? {});
  const playable = (n: string | undefined) => !!n && names.includes(n) && !!clipOf(manifest.actions[n], stackedOnly);
  const def = manifest.defaultAction;
  if (playable(def)) return def;
  if (playable("walk")) return "walk";
  if (playable("idle")) return "idle";
  const first = names.find((n) => playable(n));
  if (first) return first;
  if (def && names.includes(def)) return def;
  return names[0];
}

/** The action a request for `name` plays: itself, else the default, else the first action. */
export function resolveActionKey(manifest: SpriteManifest | null | undefined, name: string): string | undefined {
  if (!manifest) return undefined;
  const actions = manifest.actions ?? {};
  if (Object.hasOwn(actions, name)) return name;
  const def = manifest.defaultAction;
  if (def !== undefined && Object.hasOwn(actions, def)) return def;
  return Object.keys(actions)[0];
}

/**
 * True where the page plays stacked-alpha MP4 through the WebGL compositor: on
 * macOS, whose web view drops the alpha of VP9. Windows and Linux play the WebM
 * clip with alpha directly (on Linux through GStreamer's VP9 alpha decoder),
 * which shows the same picture without a WebGL context: about 200 MiB less
 * memory and less CPU for the web process.
 */
export function computeUseStackedAlpha(userAgent: string | undefined): boolean {
  if (userAgent === undefined) return false;
  const ua = userAgent.toLowerCase();
  if (ua.includes("windows")) return false;
  return ua.includes("macintosh") || ua.includes("mac os x");
}
