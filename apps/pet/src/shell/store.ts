import { invoke, pluginCommand } from "./core";

const cmd = (name: string) => pluginCommand("store", name);

export interface StoreOptions {
  autoSave?: boolean | number;
  defaults?: Record<string, unknown>;
}

/** A key-value store file held open by the native side (shared by all windows). */
export class Store {
  constructor(readonly rid: number) {}

  async get<T>(key: string): Promise<T | undefined> {
    const [value, exists] = await invoke<[unknown, boolean]>(cmd("get"), { rid: this.rid, key });
    return exists ? (value as T) : undefined;
  }
  set(key: string, value: unknown): Promise<void> {
    return invoke(cmd("set"), { rid: this.rid, key, value });
  }
  has(key: string): Promise<boolean> {
    return invoke(cmd("has"), { rid: this.rid, key });
  }
  delete(key: string): Promise<boolean> {
    return invoke(cmd("delete"), { rid: this.rid, key });
  }
  keys(): Promise<string[]> {
    return invoke(cmd("keys"), { rid: this.rid });
  }
  values<T = unknown>(): Promise<T[]> {
    return invoke(cmd("values"), { rid: this.rid });
  }
  entries<T = unknown>(): Promise<[string, T][]> {
    return invoke(cmd("entries"), { rid: this.rid });
  }
  length(): Promise<number> {
    return invoke(cmd("length"), { rid: this.rid });
  }
  clear(): Promise<void> {
    return invoke(cmd("clear"), { rid: this.rid });
  }
  reset(): Promise<void> {
    return invoke(cmd("reset"), { rid: this.rid });
  }
  reload(): Promise<void> {
    return invoke(cmd("reload"), { rid: this.rid });
  }
  save(): Promise<void> {
    return invoke(cmd("save"), { rid: this.rid });
  }
}

/** Opens (or joins) the store of the file at `path`. */
export async function load(path: string, options: StoreOptions = {}): Promise<Store> {
  const rid = await invoke<number>(cmd("load"), { path, options });
  return new Store(rid);
}

/** The store already open for `path`, if any. */
export async function getStore(path: string): Promise<Store | null> {
  const rid = await invoke<number | null>(cmd("get_store"), { path });
  return rid === null ? null : new Store(rid);
}
