import { en } from "./locales/en";
import { ja } from "./locales/ja";
import { zh } from "./locales/zh";

export const locales = { en, zh, ja };
export { trackPaintRegion, type PaintRegionTracker } from "./api/paintRegionTracker";
