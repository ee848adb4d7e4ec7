// Until this page assembles its sprites itself, the end-to-end tests drive the
// sprite renderers through this module (the page's modules are bundled, so a
// test cannot import them by name).
import {
  animationFrames,
  createSfxPlayer,
  defaultSpriteMedia,
  isVideoSprite,
  parseSpriteManifest,
  PetRenderer,
  PetWalker,
  SpriteRuntime,
  USE_STACKED_ALPHA,
} from "../../features/sprite";

export const spriteRenderers = {
  SpriteRuntime,
  PetRenderer,
  PetWalker,
  animationFrames,
  createSfxPlayer,
  defaultSpriteMedia,
  isVideoSprite,
  parseSpriteManifest,
  USE_STACKED_ALPHA,
};
