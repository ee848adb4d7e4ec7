// The account's sprites, with the last list and every downloaded manifest kept
// in the session store so a sprite shown once keeps working offline.
import { paths } from "../model/endpoints";
import { manifestKey, nowIso, sessionKeys } from "../model/sessionKeys";
import { isActiveSprite, isObject, isSpriteList, type JsonObject } from "../model/validate";
import { getJsonAuth, isApiError } from "./client";
import { readObject, readText, readValue, touchLastSync, writeKeys } from "./session";

export interface SpriteSummary {
  id: string;
  name?: string;
  productType?: string;
  plan?: string;
  previewUrl?: string;
  characterBaseUrl?: string;
  status?: string;
  [key: string]: unknown;
}

/** A video-sprite manifest as the service sent it; the sprite feature reads its fields. */
export type SpriteManifestData = JsonObject;

export interface SpriteListResult {
  sprites: SpriteSummary[];
  offline: boolean;
  unauthenticated?: true;
  error?: string;
}

export interface ManifestResult {
  manifest: SpriteManifestData;
  offline: boolean;
}

export interface ActiveSpriteResponse {
  id: string;
  manifest: SpriteManifestData;
}

/** Answers of the wrong shape are failures: they never replace good cached data. */
export class InvalidAnswerError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "InvalidAnswerError";
  }
}

export async function cacheSpriteList(list: SpriteSummary[]): Promise<void> {
  await writeKeys({ [sessionKeys.cachedSprites]: list, [sessionKeys.lastSyncAt]: nowIso() });
}

export async function getCachedSpriteList(): Promise<SpriteSummary[]> {
  const v = await readValue(sessionKeys.cachedSprites);
  return Array.isArray(v) ? (v as SpriteSummary[]) : [];
}

export async function cacheSpriteManifest(id: string, manifest: SpriteManifestData): Promise<void> {
  await writeKeys({ [manifestKey(id)]: manifest, [sessionKeys.lastSyncAt]: nowIso() });
}

export async function getCachedSpriteManifest(id: string): Promise<SpriteManifestData | null> {
  return readObject(manifestKey(id));
}

export async function selectSprite(id: string): Promise<void> {
  await writeKeys({ [sessionKeys.selectedSprite]: id }, [sessionKeys.selectedPet]);
}

export const getSelectedSpriteId = () => readText(sessionKeys.selectedSprite);
export const getSelectedPetId = () => readText(sessionKeys.selectedPet);

export const isSpriteReady = (s: SpriteSummary) => s.status === "done";

export async function fetchSpriteList(): Promise<SpriteSummary[]> {
  const list = await getJsonAuth<unknown>(paths.spriteList());
  if (!isSpriteList(list)) throw new InvalidAnswerError("the service answered a sprite list that is not a list");
  await cacheSpriteList(list as SpriteSummary[]);
  await touchLastSync();
  return list as SpriteSummary[];
}

export async function listSprites(): Promise<SpriteListResult> {
  try {
    return { sprites: await fetchSpriteList(), offline: false };
  } catch (e) {
    if (isApiError(e) && e.status === 401) return { sprites: [], offline: false, unauthenticated: true, error: e.message };
    const message = e instanceof Error ? e.message : String(e ?? "");
    return { sprites: await getCachedSpriteList(), offline: true, error: message || "offline" };
  }
}

export async function fetchSpriteManifest(id: string): Promise<SpriteManifestData> {
  const manifest = await getJsonAuth<unknown>(paths.spriteManifest(id));
  if (!isObject(manifest)) throw new InvalidAnswerError("the service answered a sprite manifest that is not an object");
  await cacheSpriteManifest(id, manifest);
  await touchLastSync();
  return manifest;
}

export async function loadSpriteManifest(id: string): Promise<ManifestResult> {
  try {
    return { manifest: await fetchSpriteManifest(id), offline: false };
  } catch (e) {
    const cached = await getCachedSpriteManifest(id);
    if (cached) return { manifest: cached, offline: true };
    throw e;
  }
}

export async function fetchActiveSprite(): Promise<ActiveSpriteResponse | null> {
  try {
    const answer = await getJsonAuth<unknown>(paths.activeSprite());
    return isActiveSprite(answer) ? answer : null;
  } catch {
    return null;
  }
}

/** A legacy GLB pet's manifest; neither cached nor checked here. */
export function fetchPetManifest(id: string): Promise<JsonObject> {
  return getJsonAuth<JsonObject>(paths.petManifest(id));
}
