// The session store "auth.json": the account half (token, user, last sync,
// sign-out). The catalogue keeps the sprite half in the same store.
import { combineConfigPath, forgetProtectedText, protectText, revealProtectedText } from "../../../shell/commands";
import { remove } from "../../../shell/fs";
import { appConfigDir, join } from "../../../shell/path";
import { load, type Store } from "../../../shell/store";
import { logError } from "../../../lib/log";
import { isObject, type JsonObject } from "../model/validate";
import {
  isProtectedValue,
  MANIFEST_KEY_PREFIX,
  MEDIA_CACHE_FOLDERS,
  nowIso,
  SESSION_FILE,
  sessionKeys,
} from "../model/sessionKeys";

let opening: Promise<Store> | null = null;

/** Opens the file once per page; a failed opening stays the answer until the page reloads. */
export function getSessionStore(): Promise<Store> {
  opening ??= (async () => {
    const path = await combineConfigPath(SESSION_FILE);
    return load(path, { autoSave: true, defaults: {} });
  })();
  return opening;
}

async function read(key: string): Promise<unknown> {
  const store = await getSessionStore();
  const value = await store.get<unknown>(key);
  return value === undefined ? null : value;
}

export async function readText(key: string): Promise<string | null> {
  const v = await read(key);
  return typeof v === "string" ? v : null;
}

export async function readObject(key: string): Promise<JsonObject | null> {
  const v = await read(key);
  return isObject(v) ? v : null;
}

export async function readValue(key: string): Promise<unknown> {
  return read(key);
}

export async function writeKeys(values: Record<string, unknown>, remove: string[] = []): Promise<void> {
  const store = await getSessionStore();
  for (const [k, v] of Object.entries(values)) await store.set(k, v);
  for (const k of remove) await store.delete(k);
  await store.save();
}

// The last value revealed in this page, so polls do not ask the secret store each time.
let revealed: { value: string; token: string } | null = null;

export async function getToken(): Promise<string | null> {
  const value = await readText(sessionKeys.token);
  if (!value) return null;
  // A token written by an earlier version lies in the clear; it is used as it
  // is and protected at the next saveSession.
  if (!isProtectedValue(value)) return value;
  if (revealed?.value === value) return revealed.token;
  try {
    const token = await revealProtectedText(value);
    revealed = { value, token };
    return token;
  } catch (e) {
    void logError(`The sign-in token cannot be read: ${String(e)}`);
    return null;
  }
}

export async function getUser(): Promise<JsonObject | null> {
  return readObject(sessionKeys.user);
}

export async function getLastSyncAt(): Promise<string | null> {
  return readText(sessionKeys.lastSyncAt);
}

export async function saveSession(token: string, user?: unknown): Promise<void> {
  const previous = await readText(sessionKeys.token);
  const value = await protectText(token);
  const values: Record<string, unknown> = { [sessionKeys.token]: value };
  if (isObject(user)) values[sessionKeys.user] = user;
  await writeKeys(values);
  revealed = { value, token };
  if (previous && previous !== value && isProtectedValue(previous)) await forget(previous);
}

export async function touchLastSync(): Promise<void> {
  await writeKeys({ [sessionKeys.lastSyncAt]: nowIso() });
}

async function forget(value: string) {
  try {
    await forgetProtectedText(value);
  } catch (e) {
    void logError(`The old sign-in token could not be removed from the secret store: ${String(e)}`);
  }
}

export async function signOut(): Promise<void> {
  const store = await getSessionStore();
  const token = await readText(sessionKeys.token);
  for (const key of Object.values(sessionKeys)) await store.delete(key);
  try {
    for (const key of await store.keys()) if (key.startsWith(MANIFEST_KEY_PREFIX)) await store.delete(key);
  } catch {
    // the sweep is best effort; the fixed keys are gone either way
  }
  await store.save();
  revealed = null;
  if (token && isProtectedValue(token)) await forget(token);
  for (const folder of MEDIA_CACHE_FOLDERS) {
    try {
      await remove(await join(await appConfigDir(), folder), { recursive: true });
    } catch {
      // a cache that was never made, or cannot be removed, does not stop the sign-out
    }
  }
}
