import { restartApp } from "../../../shell/commands";
import { checkUpdate, downloadAndInstall } from "../../../shell/updater";
import type { Updater } from "../model/updateFlow";

export const shellUpdater: Updater = {
  check: checkUpdate,
  downloadAndInstall,
  restart: restartApp,
};
