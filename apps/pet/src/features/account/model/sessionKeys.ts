// The keys of "auth.json", the session store.

export const SESSION_FILE = "auth.json";

export const sessionKeys = {
  token: "brisawen_token",
  user: "brisawen_user",
  selectedPet: "brisawen_selected_pet",
  selectedSprite: "brisawen_selected_sprite",
  cachedSprites: "brisawen_cached_sprites",
  lastSyncAt: "brisawen_last_sync_at",
} as const;

export const MANIFEST_KEY_PREFIX = "brisawen_cached_sprite_manifest:";
export const manifestKey = (id: string) => MANIFEST_KEY_PREFIX + id;

/** The media caches that signing out removes from the application configuration folder. */
export const MEDIA_CACHE_FOLDERS = ["sprite-cache", "glb-cache"] as const;

/** How the program marks a protected value; anything else under the token key is a legacy clear token. */
export const PROTECTED_MARK = "vlk-protected:";
export const isProtectedValue = (v: string) => v.startsWith(PROTECTED_MARK);

/** The current moment as stored: ISO 8601, UTC, milliseconds, "Z". */
export const nowIso = (now: () => number = Date.now) => new Date(now()).toISOString();
