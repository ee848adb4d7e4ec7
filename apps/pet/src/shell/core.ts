// Bindings to the native shell. The shell injects `__VELKAMO_IPC__` into
// every page it serves; nothing else in the pages talks to it directly.

export type InvokeArgs = Record<string, unknown>;

interface NativeIpc {
  invoke(cmd: string, args: InvokeArgs): Promise<unknown>;
  addListener(event: string, fn: (payload: unknown) => void): number;
  removeListener(event: string, id: number): boolean;
}

declare global {
  interface Window {
    __VELKAMO_IPC__?: NativeIpc;
  }
}

export function isShellPresent(): boolean {
  return typeof window !== "undefined" && window.__VELKAMO_IPC__ !== undefined;
}

function ipc(): NativeIpc {
  const native = typeof window !== "undefined" ? window.__VELKAMO_IPC__ : undefined;
  if (!native) throw new Error("native shell not available");
  return native;
}

/** Calls a native command; rejects with the command's error text. */
export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  try {
    return ipc().invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}

export function pluginCommand(plugin: string, cmd: string): string {
  return `plugin:${plugin}|${cmd}`;
}

export function nativeIpc(): NativeIpc {
  return ipc();
}
