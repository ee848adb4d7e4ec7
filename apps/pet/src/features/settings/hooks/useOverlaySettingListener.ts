import { useEffect } from "react";
import { listenSettingChanged, type SettingChangedPayload } from "../../../shell/events";
import { DispatchType, settingChanges } from "../schema";
import { setStoreValue } from "../store";

/**
 * Applies a change announced by the settings window to this page's store, for
 * the types the overlay follows. A new active sprite reloads the page.
 */
export function applyOverlaySettingChange(payload: Partial<SettingChangedPayload> | null, reload: () => void): void {
  const { dispatchType, value } = payload ?? {};
  if (dispatchType === DispatchType.ChangeActivePet) {
    reload();
    return;
  }
  const change = settingChanges[dispatchType as DispatchType];
  if (change?.toOverlay) setStoreValue(change.key, value);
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
