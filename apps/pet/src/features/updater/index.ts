// Client updates: the check, download and install flow and its texts.
import { en } from "./locales/en";
import { ja } from "./locales/ja";
import { zh } from "./locales/zh";

export const locales = { en, zh, ja };

export { checkForUpdate, useUpdateStore } from "./hooks/useUpdateStore";
export {
  classifyUpdateError,
  formatMegabytes,
  isUpdateRunning,
  runUpdate,
  updateStatusText,
  type Updater,
  type UpdaterEvent,
  type UpdateState,
} from "./model/updateFlow";
