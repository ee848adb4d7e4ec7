import { useOverlaySettingListener } from "../../features/settings";

/** The overlay page; the sprites arrive with their own work. */
export default function PetOverlay() {
  useOverlaySettingListener();
  return <div data-page="overlay" />;
}
