// Downloads sprite media once into the application configuration folder and hands out local URLs.
import { ApiError, ASSET_TIMEOUT_MS, fetchWithTimeout } from "../../account";
import { exists, mkdir, writeFile } from "../../../shell/fs";
import { appConfigDir, convertFileSrc } from "../../../shell/path";
import { cacheFilePath, GLB_CACHE_DIR, joinUnder, SPRITE_CACHE_DIR, urlExtension } from "../model/cacheNames";

// Requests for one file that overlap share one download.
const inFlight = new Map<string, Promise<string>>();

let configDir: Promise<string> | null = null;
function appConfigPath(): Promise<string> {
  if (!configDir) {
    configDir = appConfigDir().catch((e) => {
      configDir = null;
      throw e;
    });
  }
  return configDir;
}

/** The absolute path of a file relative to the application configuration folder. */
export async function cachedFilePath(relative: string): Promise<string> {
  return joinUnder(await appConfigPath(), relative);
}

/** A URL the page can load for a file relative to the application configuration folder. */
export async function cachedFileUrl(relative: string): Promise<string> {
  return convertFileSrc(await cachedFilePath(relative));
}

/**
 * The local URL of the file for `key`, downloading it first when it is not cached.
 * The file is written whole (temporary name, then renamed) only after the full body
 * has arrived, so its presence is the whole cache state.
 */
export function cacheAsset(url: string, key: string, ext: string, folder = SPRITE_CACHE_DIR): Promise<string> {
  const rel = cacheFilePath(folder, key, ext);
  const pending = inFlight.get(rel);
  if (pending) return pending;
  const job = download(url, rel, folder).finally(() => inFlight.delete(rel));
  inFlight.set(rel, job);
  return job;
}

async function download(url: string, rel: string, folder: string): Promise<string> {
  const full = await cachedFilePath(rel);
  if (await exists(full)) return convertFileSrc(full);
  await mkdir(await cachedFilePath(folder), { recursive: true });
  const res = await fetchWithTimeout(url, { method: "GET", credentials: "omit" }, ASSET_TIMEOUT_MS);
  if (!res.ok) throw new ApiError(`asset download failed: ${res.status}`, res.status);
  const body = new Uint8Array(await res.arrayBuffer());
  if (body.byteLength === 0) throw new Error("asset download returned empty body");
  await writeFile(full, body);
  return convertFileSrc(full);
}

export function cacheGlbAsset(url: string, key: string): Promise<string> {
  return cacheAsset(url, key, "glb", GLB_CACHE_DIR);
}

/** Voice lines by category as local URLs; a line that cannot be cached keeps its remote URL. Never fails. */
export async function cacheVoiceLines(
  voice: Record<string, string> | null | undefined,
  spriteId: string,
): Promise<Record<string, string>> {
  const out: Record<string, string> = {};
  for (const [category, url] of Object.entries(voice ?? {})) {
    if (!url) continue;
    try {
      out[category] = await cacheAsset(url, `${spriteId}_voice_${category}`, urlExtension(url, "mp3"));
    } catch {
      out[category] = url;
    }
  }
  return out;
}

/**
 * A blob URL with the bytes of a local (asset-scheme) URL: the web view's media
 * elements load no custom scheme. The caller owns it and must revoke it.
 */
export async function localBlobUrl(localUrl: string): Promise<string> {
  const res = await fetch(localUrl);
  if (!res.ok) throw new Error(`cached file unreadable: ${res.status}`);
  return URL.createObjectURL(await res.blob());
}
