// Downloads sprite media once into the application configuration folder and hands out local URLs.
import { ApiError, ASSET_TIMEOUT_MS, fetchWithTimeout } from "../../account";
import { exists, mkdir, remove, writeFile } from "../../../shell/fs";
import { appConfigDir, convertFileSrc } from "../../../shell/path";
import { cacheFilePath, GLB_CACHE_DIR, joinUnder, SPRITE_CACHE_DIR, urlExtension } from "../model/cacheNames";
import { CLIP_HEAD_BYTES, clipBytesProblem, clipTypeProblem } from "../model/clipBytes";
import { isFetchableMediaUrl, mediaUrlProblem } from "../model/mediaUrl";

/**
 * The largest media file taken, in bytes. A sprite's clips, posters and voice
 * lines are tens to hundreds of KiB and a pet's model a few MiB; a file is held
 * whole in the page and handed to the file facility in one piece, which holds
 * up the program for about a second for every few MiB.
 */
export const MEDIA_MAX_BYTES = 16 * 1024 * 1024;

// Requests for one file that overlap share one download.
const inFlight = new Map<string, Promise<string>>();
/** The file behind each local URL handed out for a clip, removed again when its bytes prove bad. */
const clipFiles = new Map<string, string>();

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
 * has arrived, so its presence is the whole cache state. Only https addresses (and
 * plain http to this computer) are fetched, and no body over `MEDIA_MAX_BYTES`.
 */
export function cacheAsset(url: string, key: string, ext: string, folder = SPRITE_CACHE_DIR): Promise<string> {
  return cacheChecked(url, key, ext, folder, false);
}

/**
 * `cacheAsset` for a sprite's clip: an answer that is not a video the runtime
 * plays (by its type or its first bytes) fails like a failed download and is
 * never cached.
 */
export function cacheClip(url: string, key: string, ext: string): Promise<string> {
  return cacheChecked(url, key, ext, SPRITE_CACHE_DIR, true);
}

function cacheChecked(url: string, key: string, ext: string, folder: string, clip: boolean): Promise<string> {
  const refused = mediaUrlProblem(url);
  if (refused) return Promise.reject(new Error(refused));
  const rel = cacheFilePath(folder, key, ext);
  const pending = inFlight.get(rel);
  if (pending) return pending;
  const job = download(url, rel, folder, clip).finally(() => inFlight.delete(rel));
  inFlight.set(rel, job);
  return job;
}

async function download(url: string, rel: string, folder: string, clip: boolean): Promise<string> {
  const full = await cachedFilePath(rel);
  if (clip) clipFiles.set(convertFileSrc(full), full);
  if (await exists(full)) return convertFileSrc(full);
  await mkdir(await cachedFilePath(folder), { recursive: true });
  const res = await fetchWithTimeout(url, { method: "GET", credentials: "omit" }, ASSET_TIMEOUT_MS);
  if (!res.ok) throw new ApiError(`asset download failed: ${res.status}`, res.status);
  const wrongType = clip && clipTypeProblem(res.headers.get("content-type"));
  if (wrongType) {
    await res.body?.cancel().catch(() => undefined);
    throw new Error(wrongType);
  }
  const body = await readBounded(res, MEDIA_MAX_BYTES);
  if (body.byteLength === 0) throw new Error("asset download returned empty body");
  const wrongBytes = clip && clipBytesProblem(body.subarray(0, CLIP_HEAD_BYTES));
  if (wrongBytes) throw new Error(wrongBytes);
  await writeFile(full, body);
  return convertFileSrc(full);
}

const tooLarge = (limit: number) => new Error(`asset download refused: larger than ${Math.round(limit / (1024 * 1024))} MiB`);

/**
 * The whole body, refused as soon as it is known to exceed `limit` bytes: by the
 * length the answer declares, else by counting while it arrives.
 */
async function readBounded(res: Response, limit: number): Promise<Uint8Array> {
  const declared = Number(res.headers.get("content-length") ?? NaN);
  if (declared > limit) {
    await res.body?.cancel().catch(() => undefined);
    throw tooLarge(limit);
  }
  if (!res.body) return new Uint8Array(await res.arrayBuffer());
  const reader = res.body.getReader();
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > limit) {
      await reader.cancel().catch(() => undefined);
      throw tooLarge(limit);
    }
    parts.push(value);
  }
  const body = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    body.set(part, at);
    at += part.byteLength;
  }
  return body;
}

export function cacheGlbAsset(url: string, key: string): Promise<string> {
  return cacheAsset(url, key, "glb", GLB_CACHE_DIR);
}

/**
 * Voice lines by category as local URLs; a line that cannot be cached keeps its
 * remote URL, unless that address may not be fetched at all. Never fails.
 */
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
      if (isFetchableMediaUrl(url)) out[category] = url;
    }
  }
  return out;
}

/**
 * A blob URL with the bytes of a local (asset-scheme) URL: the web view's media
 * elements load no custom scheme. The caller owns it and must revoke it.
 */
export async function localBlobUrl(localUrl: string): Promise<string> {
  return URL.createObjectURL(await localBlob(localUrl));
}

async function localBlob(localUrl: string): Promise<Blob> {
  const res = await fetch(localUrl);
  if (!res.ok) throw new Error(`cached file unreadable: ${res.status}`);
  return res.blob();
}

/**
 * `localBlobUrl` for a cached clip, made only when its bytes are a video the
 * runtime plays: a file cached by an older version, or damaged on disk, fails
 * like a failed download and is removed, so the next try downloads it again.
 */
export async function localClipBlobUrl(localUrl: string): Promise<string> {
  const blob = await localBlob(localUrl);
  const problem = clipBytesProblem(new Uint8Array(await blob.slice(0, CLIP_HEAD_BYTES).arrayBuffer()));
  if (problem) {
    const path = clipFiles.get(localUrl);
    if (path) await remove(path).catch(() => undefined);
    throw new Error(problem);
  }
  return URL.createObjectURL(blob);
}
