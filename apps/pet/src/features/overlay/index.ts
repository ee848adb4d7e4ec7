// The overlay around the sprite: loading, the pointer loop and gestures, modes
// and tray commands, the menu, panels, sign-in pill and speech bubble.
import { en } from "./locales/en";
import { ja } from "./locales/ja";
import { zh } from "./locales/zh";

export const locales = { en, zh, ja };

export { OverlayShell, type CompanionHooks, type OverlayView } from "./api/overlayShell";
export { OverlayScreen } from "./components/OverlayScreen";
export { PanelButton } from "./components/PanelButton";
export type { InteractionKind } from "./model/pointer";
export { normalAndNotBusy, type OverlayMode } from "./model/modes";
