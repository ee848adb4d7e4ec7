// Until this page assembles its sprites itself (loading, pointer loop, modes),
// the end-to-end tests put a behaviour controller on a renderer through this
// handle. The controller takes its switches from this page's settings store and
// follows their changes, as the assembled page will.
import { createBrowserEnv, SpriteBehavior } from "../../features/behavior";
import { type SettingsState, useSettingsStore } from "../../features/settings";
import { clipFramesOf, type SpriteManifest, type SpriteRenderer } from "../../features/sprite";

declare global {
  interface Window {
    __velkamoBehavior?: unknown;
  }
}

function create(renderer: SpriteRenderer<SpriteManifest>, manifest: SpriteManifest) {
  const s = useSettingsStore.getState();
  const behavior = new SpriteBehavior(
    renderer,
    manifest,
    {
      interactive: s.allowPetInteraction,
      roaming: s.allowRoaming,
      followMouse: s.followMouse,
      mouseGaze: s.followMouseGaze,
      reminders: s.allowReminders,
    },
    createBrowserEnv(undefined, clipFramesOf(renderer)),
  );
  behavior.setPersonality(s.personality);
  const apply = (now: SettingsState, before: SettingsState) => {
    if (now.allowPetInteraction !== before.allowPetInteraction) behavior.setInteractive(now.allowPetInteraction);
    if (now.allowRoaming !== before.allowRoaming) behavior.setRoaming(now.allowRoaming);
    if (now.followMouse !== before.followMouse) behavior.setFollowMouse(now.followMouse);
    if (now.followMouseGaze !== before.followMouseGaze) behavior.setMouseGaze(now.followMouseGaze);
    if (now.allowReminders !== before.allowReminders) behavior.setReminders(now.allowReminders);
    if (now.personality !== before.personality) behavior.setPersonality(now.personality);
  };
  const unsubscribe = useSettingsStore.subscribe(apply);
  const dispose = behavior.dispose.bind(behavior);
  behavior.dispose = () => {
    unsubscribe();
    dispose();
  };
  return behavior;
}

export function exposeBehavior(): void {
  window.__velkamoBehavior = { create, settings: () => useSettingsStore.getState() };
}
