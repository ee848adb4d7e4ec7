import { useEffect } from "react";
import { AppEvent, DispatchType, type SettingChangedPayload } from "../app/dispatch";
import { useSettingsStore, type SettingsState } from "../app/settings";
import { listen } from "../shell/event";
import { exposeSpriteRenderers } from "../pages/overlay/spriteTestHook";

// Changes announced by the settings window that the overlay applies to its own store.
const overlaySetters: Partial<Record<DispatchType, keyof SettingsState>> = {
  [DispatchType.ChangePetScale]: "setPetScale",
  [DispatchType.SwitchAllowPetInteraction]: "setAllowPetInteraction",
  [DispatchType.SwitchAllowRoaming]: "setAllowRoaming",
  [DispatchType.SwitchFollowMouse]: "setFollowMouse",
  [DispatchType.SwitchFollowMouseGaze]: "setFollowMouseGaze",
  [DispatchType.ChangePersonality]: "setPersonality",
  [DispatchType.SwitchWindowPerch]: "setWindowPerch",
  [DispatchType.SwitchAllowReminders]: "setAllowReminders",
  [DispatchType.ChangeVoiceVolume]: "setVoiceVolume",
  [DispatchType.ChangeSfxVolume]: "setSfxVolume",
};

function useSettingListener() {
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let disposed = false;
    void listen<Partial<SettingChangedPayload> | null>(AppEvent.SettingWindowToPetOverlay, ({ payload }) => {
      const { dispatchType, value } = payload ?? {};
      if (dispatchType === DispatchType.ChangeActivePet) {
        window.location.reload();
        return;
      }
      const setter = dispatchType && overlaySetters[dispatchType];
      if (setter) (useSettingsStore.getState()[setter] as (v: unknown) => void)(value);
    }).then((fn) => {
      if (disposed) fn();
      else unlisten = fn;
    });
    return () => {
      disposed = true;
      unlisten?.();
    };
  }, []);
}

exposeSpriteRenderers();

/** The overlay page; the sprites arrive with their own work. */
export default function PetOverlay() {
  useSettingListener();
  return <div data-page="overlay" />;
}
