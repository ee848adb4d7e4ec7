// Sprites on the desktop: manifests, the renderer interface, the video runtime,
// the GLB pet, their media cache and the action sounds.
export {
  actionDurationMs,
  DEFAULT_DURATION_MS,
  EDGE_MARGIN_PX,
  GROUND_OFFSET_PX,
  isVideoSprite,
  MANIFEST_SCALE_RANGE,
  manifestScale,
  MAX_DURATION_MS,
  normalizeAction,
  parseSpriteManifest,
  subjectKindOf,
} from "./model/manifest";
export type {
  PetAnimation,
  PetManifest,
  RendererOptions,
  ScreenBounds,
  ScreenRect,
  SpriteAction,
  SpriteManifest,
  SpriteRenderer,
} from "./model/manifest";
export { clipOf, computeUseStackedAlpha, preferredActionKey, resolveActionKey } from "./model/actions";
export { clientToWorld, DEFAULT_INTRINSIC_SIZE, DISPLAY_LONG_SIDE_PX, displaySize, worldToClient } from "./model/layout";
export {
  GLB_CACHE_DIR,
  glbCacheSlug,
  sanitizeCacheName,
  SPRITE_CACHE_DIR,
  spriteCacheNamespace,
  urlExtension,
} from "./model/cacheNames";
export { clamp01, HUMAN_SFX, PET_SFX, sfxEntry, type SfxEntry } from "./model/sfx";
export { SfxPlayer } from "./model/sfxPlayer";
export { STILL_CANVAS_ATTRIBUTE } from "./model/canvasHints";
export { clamp, PetWalker, walkClipOf, type PetWalkerState } from "./model/petWalker";
export type { FrameSource } from "./model/frameLoop";
export {
  cacheAsset,
  cacheClip,
  cachedFilePath,
  cachedFileUrl,
  cacheGlbAsset,
  cacheVoiceLines,
  localBlobUrl,
  localClipBlobUrl,
  MEDIA_MAX_BYTES,
} from "./api/mediaCache";
export { isFetchableMediaUrl, mediaUrlProblem } from "./model/mediaUrl";
export { defaultSpriteMedia, SpriteRuntime, USE_STACKED_ALPHA, type SpriteMedia, type SpriteRuntimeOptions } from "./runtime/SpriteRuntime";
export type { PetRenderer } from "./runtime/PetRenderer";
/** The GLB renderer, fetched only when a legacy pet is shown: three.js is large and video sprites never need it. */
export const loadPetRenderer = () => import("./runtime/PetRenderer").then((m) => m.PetRenderer);
export { createSfxPlayer } from "./runtime/sfx";
export { animationFrames } from "./runtime/frames";
export type { ClipFrameSource, ClipStop } from "./model/clipFrames";
export { CLIP_STALL_MS, clipFramesOf, createClipFrames, type ClipHost, type FrameVideo } from "./runtime/clipFrames";
