// Which action a video sprite shows first and which one a request for a name plays.
import type { SpriteAction, SpriteManifest } from "./manifest";

/** The clip an action plays on this platform (stacked-alpha MP4 or WebM with alpha). */
export function clipOf(action: SpriteAction | undefined, stackedAlpha: boolean): string | undefined {
  if (!action) return undefined;
  return (stackedAlpha ? action.alphaMp4 : action.alpha) || undefined;
}

/**
 * The first action to show: the default when it has a clip, else walk, else idle,
 * else the first with a clip; without any clip the default, else the first action.
 */
export function preferredActionKey(manifest: SpriteManifest | null | undefined, stackedAlpha: boolean): string | undefined {
  if (!manifest) return undefined;
  const names = Object.keys(manifest.actions ?? {});
  const playable = (n: string | undefined) => !!n && names.includes(n) && !!clipOf(manifest.actions[n], stackedAlpha);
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
