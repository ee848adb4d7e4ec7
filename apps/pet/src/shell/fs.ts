import { invoke, pluginCommand } from "./core";

// Binary data crosses the command channel as Base64 text.
const cmd = (name: string) => pluginCommand("fs", name);

// The engine's own conversions where it has them: the hand-made ones below
// take seconds for a few MiB and hold up the page meanwhile.
type NativeBase64 = { toBase64?: (this: Uint8Array) => string };
type NativeFromBase64 = { fromBase64?: (text: string) => Uint8Array };

export function bytesToBase64(bytes: Uint8Array): string {
  const native = (bytes as NativeBase64).toBase64;
  if (typeof native === "function") return native.call(bytes);
  let s = "";
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    s += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(s);
}

export function base64ToBytes(text: string): Uint8Array {
  const native = (Uint8Array as NativeFromBase64).fromBase64;
  if (typeof native === "function") return native(text);
  const s = atob(text);
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

export function exists(path: string): Promise<boolean> {
  return invoke(cmd("exists"), { path });
}

export function readTextFile(path: string): Promise<string> {
  return invoke(cmd("read_text_file"), { path });
}

export async function readFile(path: string): Promise<Uint8Array> {
  return base64ToBytes(await invoke<string>(cmd("read_file"), { path }));
}

export function writeFile(path: string, data: Uint8Array): Promise<void> {
  return invoke(cmd("write_file"), { path, data: bytesToBase64(data) });
}

export function writeTextFile(path: string, text: string): Promise<void> {
  return writeFile(path, new TextEncoder().encode(text));
}

export function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  return invoke(cmd("mkdir"), { path, recursive: options.recursive ?? false });
}

export function remove(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  return invoke(cmd("remove"), { path, recursive: options.recursive ?? false });
}

export interface OpenOptions {
  write?: boolean;
  create?: boolean;
  truncate?: boolean;
  append?: boolean;
}

/** An open file handle; only writing is available to the pages. */
export class FileHandle {
  constructor(readonly rid: number) {}
  write(data: Uint8Array): Promise<number> {
    return invoke(cmd("write"), { rid: this.rid, data: bytesToBase64(data) });
  }
  close(): Promise<void> {
    return invoke(pluginCommand("resources", "close"), { rid: this.rid });
  }
}

export async function open(path: string, options: OpenOptions = {}): Promise<FileHandle> {
  return new FileHandle(await invoke<number>(cmd("open"), { path, options }));
}
