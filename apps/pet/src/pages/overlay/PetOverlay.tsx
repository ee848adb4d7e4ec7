import { useEffect } from "react";
import { useOverlaySettingListener } from "../../features/settings";
import { exposeBehavior } from "./behaviorTestHook";

exposeBehavior();

declare global {
  interface Window {
    /** Loads the sprite renderers on demand (end-to-end tests mount sprites with them). */
    __velkamoSprites?: () => Promise<unknown>;
  }
}

/** The overlay page; the sprites arrive with their own work. */
export default function PetOverlay() {
  useOverlaySettingListener();
  useEffect(() => {
    // Loaded only when asked for: the renderers (three.js above all) are large.
    window.__velkamoSprites = () => import("./spriteTestHook").then((m) => m.spriteRenderers);
  }, []);
  return <div data-page="overlay" />;
}
