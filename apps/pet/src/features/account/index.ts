// The account: the companion service client, the session store, the sprite
// catalogue and sign-in.
import { en } from "./locales/en";
import { ja } from "./locales/ja";
import { zh } from "./locales/zh";

export const locales = { en, zh, ja };

export {
  API_TIMEOUT_MS,
  ASSET_TIMEOUT_MS,
  ApiError,
  apiBase,
  authHeaders,
  fetchPetBubble,
  fetchWithTimeout,
  getJsonAuth,
  getJsonPlain,
  isApiError,
  postJson,
  postJsonAuth,
  readErrorMessage,
} from "./api/client";
export {
  getLastSyncAt,
  getSessionStore,
  getToken,
  getUser,
  saveSession,
  signOut,
  touchLastSync,
} from "./api/session";
export {
  cacheSpriteList,
  cacheSpriteManifest,
  fetchActiveSprite,
  fetchPetManifest,
  fetchSpriteList,
  fetchSpriteManifest,
  getCachedSpriteList,
  getCachedSpriteManifest,
  getSelectedPetId,
  getSelectedSpriteId,
  isSpriteReady,
  listSprites,
  loadSpriteManifest,
  selectSprite,
  type ActiveSpriteResponse,
  type ManifestResult,
  type SpriteListResult,
  type SpriteManifestData,
  type SpriteSummary,
} from "./api/catalogue";
export { serviceWebsite } from "./api/site";
export { signInWithPassword, signInWithToken, type LoginResponse } from "./api/signIn";
export { paths } from "./model/endpoints";
export { default as SignInOverlay, type SignInLanguage, type SignInOverlayProps } from "./components/SignInOverlay";
export { default as SpriteCatalogue } from "./components/SpriteCatalogue";
export { accountQueryKeys, useRefreshAccount, useSession, useSpriteList } from "./hooks/useSession";
