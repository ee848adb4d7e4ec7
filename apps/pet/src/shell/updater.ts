import { invoke, pluginCommand } from "./core";
import { listen } from "./event";

/** What the update endpoint offers when it is newer than this program. */
export interface UpdateOffer {
  version: string;
  currentVersion: string;
  notes: string;
  date: string;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data: Record<string, never> };

const PROGRESS_EVENT = "updater://progress";
let nextFlowId = 1;

/** Asks the update endpoint; null when this program is the latest. */
export const checkUpdate = () => invoke<UpdateOffer | null>(pluginCommand("updater", "check"));

/** Downloads, verifies and installs the update the last check found. */
export async function downloadAndInstall(onEvent: (e: DownloadEvent) => void): Promise<void> {
  const id = nextFlowId++;
  const unlisten = await listen<{ id: number } & DownloadEvent>(PROGRESS_EVENT, ({ payload }) => {
    if (payload && payload.id === id) onEvent(payload);
  });
  try {
    await invoke<null>(pluginCommand("updater", "download_and_install"), { id });
  } finally {
    unlisten();
  }
}
