// What a sprite card shows: a looping clip of the sprite, else its poster.

export interface SpritePreview {
  /** Address of a clip with alpha that plays in a <video>. */
  video?: string;
  /** Address of a still picture. */
  poster?: string;
}

interface PreviewAction {
  alpha?: unknown;
  poster?: unknown;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

function actionsOf(manifest: unknown): [string, PreviewAction][] {
  const actions = (manifest as { actions?: unknown } | null)?.actions;
  if (!actions || typeof actions !== "object" || Array.isArray(actions)) return [];
  return Object.entries(actions as Record<string, unknown>).filter(
    (e): e is [string, PreviewAction] => !!e[1] && typeof e[1] === "object",
  );
}

/**
 * The action a preview shows: the default action when its entry names a clip
 * field at all (even an empty one: it then shows the poster), else the first
 * action with a clip, else the default action anyway.
 */
export function previewActionKey(manifest: unknown): string | undefined {
  const actions = actionsOf(manifest);
  const def = text((manifest as { defaultAction?: unknown } | null)?.defaultAction) || undefined;
  const defEntry = actions.find(([name]) => name === def)?.[1];
  if (defEntry && "alpha" in defEntry) return def;
  return actions.find(([, a]) => text(a.alpha) !== "")?.[0] ?? def;
}

/** How the preview's media are fetched and kept; keys are the sprite runtime's. */
export interface PreviewMedia {
  /** True where clips play through the WebGL compositor: previews are then posters. */
  stackedAlpha: boolean;
  /** A playable address for a clip, or a rejection. */
  clip(url: string, cacheKey: string): Promise<string>;
  /** A loadable address for a picture, or a rejection. */
  picture(url: string, cacheKey: string): Promise<string>;
}

/** The preview of a sprite; a media failure leaves that part out. */
export async function loadSpritePreview(manifest: unknown, namespace: string, media: PreviewMedia): Promise<SpritePreview> {
  const key = previewActionKey(manifest);
  const action = actionsOf(manifest).find(([name]) => name === key)?.[1];
  if (!key || !action) return {};
  const preview: SpritePreview = {};
  const alpha = text(action.alpha);
  if (alpha && !media.stackedAlpha) {
    preview.video = await media.clip(alpha, `${namespace}_${key}`).catch(() => undefined);
  }
  const poster = text(action.poster);
  if (!preview.video && poster) {
    preview.poster = await media.picture(poster, `${namespace}_${key}_poster`).catch(() => undefined);
  }
  if (!preview.video) delete preview.video;
  if (!preview.poster) delete preview.poster;
  return preview;
}
