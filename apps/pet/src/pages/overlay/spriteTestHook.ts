// Until this page assembles its sprites itself, the end-to-end tests drive the
// sprite renderers through this handle (the page's modules are bundled, so a
// test cannot import them).
import {
  animationFrames,
  createSfxPlayer,
  isVideoSprite,
  parseSpriteManifest,
  PetRenderer,
  PetWalker,
  SpriteRuntime,
  USE_STACKED_ALPHA,
} from "../../features/sprite";

declare global {
  interface Window {
    __velkamoSprites?: unknown;
  }
}

export function exposeSpriteRenderers(): void {
  window.__velkamoSprites = {
    SpriteRuntime,
    PetRenderer,
    PetWalker,
    animationFrames,
    createSfxPlayer,
    isVideoSprite,
    parseSpriteManifest,
    USE_STACKED_ALPHA,
  };
}
