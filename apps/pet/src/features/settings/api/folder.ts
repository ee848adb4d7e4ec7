import { combineConfigPath, openFolder } from "../../../shell/commands";

/** Opens the per-user data folder (settings and the log) in the file manager. */
export async function openConfigFolder(): Promise<void> {
  const path = await combineConfigPath("");
  await openFolder(path);
}
