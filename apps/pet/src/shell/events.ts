// The application's events and their payloads. Pages listen and send through
// these functions only, so an event name is written once.
import { emit, listen, type UnlistenFn } from "./event";

export enum AppEvent {
  /** From the tray to the overlay window; the payload is a `TrayCommand`. */
  TrayCommand = "tray-command",
  /** From a settings change to every window; the payload is a `SettingChangedPayload`. */
  SettingWindowToPetOverlay = "settingWindowToPetOverlay",
}

/** The tray menu items the overlay page acts on itself. */
export const trayCommands = ["show", "toggle_pause", "toggle_quiet", "hide15", "recall", "go_home"] as const;
export type TrayCommand = (typeof trayCommands)[number];

export interface SettingChangedPayload<D extends string = string> {
  message: "setting-changed";
  dispatchType: D;
  value: unknown;
}

export function isTrayCommand(value: unknown): value is TrayCommand {
  return typeof value === "string" && (trayCommands as readonly string[]).includes(value);
}

/** Calls `handler` for each tray command; anything else the event carries is dropped. */
export function listenTrayCommand(handler: (command: TrayCommand) => void): Promise<UnlistenFn> {
  return listen<unknown>(AppEvent.TrayCommand, ({ payload }) => {
    if (isTrayCommand(payload)) handler(payload);
  });
}

/** The payload arrives as sent by any page, so every field may be missing. */
export function listenSettingChanged(
  handler: (payload: Partial<SettingChangedPayload> | null) => void,
): Promise<UnlistenFn> {
  return listen<Partial<SettingChangedPayload> | null>(AppEvent.SettingWindowToPetOverlay, ({ payload }) =>
    handler(payload),
  );
}

export function emitSettingChanged<D extends string>(dispatchType: D, value: unknown): Promise<void> {
  const payload: SettingChangedPayload<D> = { message: "setting-changed", dispatchType, value };
  return emit(AppEvent.SettingWindowToPetOverlay, payload);
}
