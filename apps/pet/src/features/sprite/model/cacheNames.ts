// How cached media files are named.
import type { PetManifest, SpriteManifest } from "./manifest";

export const SPRITE_CACHE_DIR = "sprite-cache";
export const GLB_CACHE_DIR = "glb-cache";

const NS_LENGTH = 48;

/** Letters, digits, "_" and "-" stay; everything else becomes "_". */
export function sanitizeCacheName(text: string): string {
  return text.replace(/[^A-Za-z0-9_-]/g, "_");
}

const slugOf = (url: string) => url.replace(/[^A-Za-z0-9]/g, "_").slice(-NS_LENGTH);

/** Named after the first action's clip (or poster) URL, so that one sprite's files share a prefix. */
export function spriteCacheNamespace(manifest: SpriteManifest | null | undefined): string {
  for (const action of Object.values(manifest?.actions ?? {})) {
    const url = action?.alpha || action?.poster;
    if (url) return slugOf(url);
  }
  return "sprite";
}

export function glbCacheSlug(manifest: PetManifest): string {
  return slugOf(String(manifest.glb ?? ""));
}

/** The URL path's extension (1 to 5 letters or digits, case kept), else the fallback. */
export function urlExtension(url: string, fallback: string): string {
  const bare = url.split(/[?#]/, 1)[0];
  const m = /\.([A-Za-z0-9]{1,5})$/.exec(bare);
  return m ? m[1] : fallback;
}

/** The cache file for a key and extension, relative to the application configuration folder. */
export function cacheFilePath(folder: string, key: string, ext: string): string {
  return `${folder}/${sanitizeCacheName(key)}.${sanitizeCacheName(ext)}`;
}

/** A path below the folder, written with the folder's own separator. */
export function joinUnder(dir: string, relative: string): string {
  const base = dir.replace(/[/\\]+$/, "");
  const sep = base.includes("\\") ? "\\" : "/";
  return base + sep + relative.replace(/[/\\]/g, sep);
}
