import { invoke, nativeIpc, pluginCommand } from "./core";

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

/** Listens for an event delivered to this page's window. */
export async function listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const id = nativeIpc().addListener(event, (payload) => handler({ event, payload: payload as T }));
  try {
    await invoke(pluginCommand("event", "listen"), { event, handler: id });
  } catch (e) {
    nativeIpc().removeListener(event, id);
    throw e;
  }
  return () => {
    if (nativeIpc().removeListener(event, id)) {
      void invoke(pluginCommand("event", "unlisten"), { event, eventId: id }).catch(() => undefined);
    }
  };
}

export async function once<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  let unlisten: UnlistenFn = () => undefined;
  unlisten = await listen<T>(event, (e) => {
    unlisten();
    handler(e);
  });
  return unlisten;
}

// The payload travels as JSON text, so its objects reach the listeners with
// their members in the order written here.
const payloadJson = (payload: unknown) => JSON.stringify(payload ?? null);

/** Sends an event to every window. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke(pluginCommand("event", "emit"), { event, payloadJson: payloadJson(payload) });
}

/** Sends an event to the window with the given label. */
export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke(pluginCommand("event", "emit_to"), { target, event, payloadJson: payloadJson(payload) });
}
