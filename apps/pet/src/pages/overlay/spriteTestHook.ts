// The end-to-end tests of the renderers mount them on their own, apart from the
// page's signed-in sprite, through this module (the page's modules are bundled,
// so a test cannot import them by name). Loaded only when a test asks for it.
import {
  animationFrames,
  createSfxPlayer,
  defaultSpriteMedia,
  isVideoSprite,
  parseSpriteManifest,
  loadPetRenderer,
  PetWalker,
  SpriteRuntime,
  USE_STACKED_ALPHA,
} from "../../features/sprite";

export const spriteRenderers = async () => ({
  SpriteRuntime,
  PetRenderer: await loadPetRenderer(),
  PetWalker,
  animationFrames,
  createSfxPlayer,
  defaultSpriteMedia,
  isVideoSprite,
  parseSpriteManifest,
  USE_STACKED_ALPHA,
});
