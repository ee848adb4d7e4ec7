import { useEffect } from "react";
import { trackPaintRegion, type PaintRegionTracker } from "../../features/overlay";
import { useOverlaySettingListener } from "../../features/settings";
import { setPaintRegion } from "../../shell/commands";
import { exposeBehavior } from "./behaviorTestHook";

exposeBehavior();

declare global {
  interface Window {
    /** Loads the sprite renderers on demand (end-to-end tests mount sprites with them). */
    __velkamoSprites?: () => Promise<unknown>;
    /** The overlay's paint region (the benchmark stops it for its naive reference). */
    __velkamoPaintRegion?: PaintRegionTracker;
  }
}

/** The overlay page; the sprites arrive with their own work. */
export default function PetOverlay() {
  useOverlaySettingListener();
  useEffect(() => {
    // The window presents only where the page draws.
    const tracker = trackPaintRegion(document.body, setPaintRegion);
    window.__velkamoPaintRegion = tracker;
    return () => {
      tracker.stop();
      if (window.__velkamoPaintRegion === tracker) delete window.__velkamoPaintRegion;
    };
  }, []);
  useEffect(() => {
    // Loaded only when asked for: the renderers (three.js above all) are large.
    window.__velkamoSprites = () => import("./spriteTestHook").then((m) => m.spriteRenderers);
  }, []);
  return <div data-page="overlay" />;
}
