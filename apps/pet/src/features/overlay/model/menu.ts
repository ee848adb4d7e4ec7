// The context menu's rows, top to bottom, for the overlay's current state.

import type { OverlayMode } from "./modes";

export type MenuAction =
  | "togglePause"
  | "toggleQuiet"
  | "hide15"
  | "toggleFocus"
  | "feedWater"
  | "feedSnack"
  | "chat"
  | "goHome"
  | "setHome"
  | "toggleLock"
  | "shareCard"
  | "switchSprite";

export type MenuRow =
  | { kind: "item"; key: string; action: MenuAction; disabled: boolean; closes: boolean }
  | { kind: "separator" }
  | { kind: "opacity" };

export interface MenuState {
  mode: OverlayMode;
  focusIdle: boolean;
  hasHome: boolean;
  locked: boolean;
}

const item = (key: string, action: MenuAction, closes = true, disabled = false): MenuRow => ({
  kind: "item",
  key,
  action,
  disabled,
  closes,
});
const sep: MenuRow = { kind: "separator" };

export function menuRows(s: MenuState): MenuRow[] {
  return [
    item(s.mode === "paused" ? "menu.resume" : "menu.pause", "togglePause"),
    item(s.mode === "quiet" ? "menu.quietOff" : "menu.quietOn", "toggleQuiet"),
    item("menu.hide15", "hide15"),
    item(s.focusIdle ? "menu.focusStart" : "menu.focusStop", "toggleFocus"),
    sep,
    item("menu.feedWater", "feedWater"),
    item("menu.feedSnack", "feedSnack"),
    item("menu.chat", "chat"),
    sep,
    item("menu.goHome", "goHome", true, !s.hasHome),
    item("menu.setHome", "setHome"),
    item(s.locked ? "menu.unlock" : "menu.lock", "toggleLock"),
    sep,
    { kind: "opacity" },
    sep,
    item("menu.shareCard", "shareCard"),
    item("menu.switchSprite", "switchSprite"),
  ];
}

export const OPACITY_MIN = 0.3;
export const OPACITY_MAX = 1;

export function clampOpacity(v: unknown): number | null {
  return typeof v === "number" && Number.isFinite(v) ? Math.min(OPACITY_MAX, Math.max(OPACITY_MIN, v)) : null;
}
