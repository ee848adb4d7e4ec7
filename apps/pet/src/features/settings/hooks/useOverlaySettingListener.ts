import { useEffect } from "react";
import { listenSettingChanged, type SettingChangedPayload } from "../../../shell/events";
import { DispatchType, settingChanges } from "../schema";
import { sanitizeOverlayValue } from "../model/values";
import { setStoreValue } from "../store";

/**
 * Applies a change announced by the settings window to this page's store, for
 * the types the overlay follows. A new active sprite reloads the page.
 */
export function applyOverlaySettingChange(payload: Partial<SettingChangedPayload> | null, reload: () => void): void {
  const { dispatchType, value } = payload && typeof payload === "object" ? payload : {};
  if (dispatchType === DispatchType.ChangeActivePet) {
    reload();
    return;
  }
  const change = settingChanges[dispatchType as DispatchType];
  if (!change?.toOverlay) return;
  // Any page can broadcast this event: only a value of the right shape, in
  // range, reaches the sprite.
  const checked = sanitizeOverlayValue(change.key, value);
  if (checked !== undefined) setStoreValue(change.key, checked);
}

/** The overlay's listener for setting changes, for the page's lifetime. */
export function useOverlaySettingListener() {
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let disposed = false;
    void listenSettingChanged((payload) => applyOverlaySettingChange(payload, () => window.location.reload())).then(
      (fn) => {
        if (disposed) fn();
        else unlisten = fn;
      },
    );
    return () => {
      disposed = true;
      unlisten?.();
    };
  }, []);
}
