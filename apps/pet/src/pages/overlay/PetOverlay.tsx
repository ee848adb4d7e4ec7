import { useEffect } from "react";
import { useOverlaySettingListener } from "../../features/settings";

/** The overlay page; the sprites arrive with their own work. */
export default function PetOverlay() {
  useOverlaySettingListener();
  useEffect(() => {
    // Loaded apart from the page: the renderers (three.js above all) are large.
    void import("./spriteTestHook").then((m) => m.exposeSpriteRenderers());
  }, []);
  return <div data-page="overlay" />;
}
