// The client update flow and how its states read, with the updater passed in.

export type UpdateState =
  | { state: "idle" }
  | { state: "checking" }
  | { state: "latest" }
  | { state: "available"; version: string }
  | { state: "downloading"; downloaded: number; total: number | null }
  | { state: "installing" }
  | { state: "error"; message: string };

export type UpdaterEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

export interface Updater {
  check(): Promise<{ version: string } | null>;
  downloadAndInstall(onEvent: (e: UpdaterEvent) => void): Promise<void>;
  restart(): Promise<unknown>;
}

export type Translate = (key: string, options?: Record<string, unknown>) => string;

/** A message code for the failures the tab explains, else the message itself. */
export function classifyUpdateError(error: unknown): string {
  const message = error instanceof Error ? error.message : String(error);
  if (message.includes("endpoint")) return "updateServiceUnavailable";
  if (message.includes("fetch") || message.includes("network") || message.includes("dns")) return "updateNetworkFailed";
  return message;
}

/** Bytes as megabytes with one decimal: 2621440 -> "2.5". */
export function formatMegabytes(bytes: number): string {
  return (bytes / 1024 / 1024).toFixed(1);
}

export function updateStatusText(t: Translate, s: UpdateState): string {
  switch (s.state) {
    case "idle":
      return t("settings.updateDesc");
    case "checking":
      return t("settings.updateCheckingDesc");
    case "latest":
      return t("settings.updateLatest");
    case "available":
      return t("settings.updateAvailable", { version: s.version });
    case "downloading":
      return s.total
        ? t("settings.updateDownloadingWithTotal", {
            downloaded: formatMegabytes(s.downloaded),
            total: formatMegabytes(s.total),
          })
        : t("settings.updateDownloading", { downloaded: formatMegabytes(s.downloaded) });
    case "installing":
      return t("settings.updateInstalling");
    case "error": {
      const key = `settings.${s.message}`;
      const text = t(key);
      return text === key ? s.message : text;
    }
  }
}

/** Check, download with progress, install, restart; every failure ends in "error". */
export async function runUpdate(updater: Updater, setState: (s: UpdateState) => void): Promise<void> {
  setState({ state: "checking" });
  try {
    const update = await updater.check();
    if (!update) {
      setState({ state: "latest" });
      return;
    }
    setState({ state: "available", version: update.version });
    let downloaded = 0;
    let total: number | null = null;
    await updater.downloadAndInstall((e) => {
      if (e.event === "Started") {
        total = e.data.contentLength ?? null;
        downloaded = 0;
        setState({ state: "downloading", downloaded, total });
      } else if (e.event === "Progress") {
        downloaded += e.data.chunkLength;
        setState({ state: "downloading", downloaded, total });
      } else if (e.event === "Finished") {
        setState({ state: "installing" });
      }
    });
    await updater.restart();
  } catch (e) {
    setState({ state: "error", message: classifyUpdateError(e) });
  }
}

/** States in which a click on the update button starts nothing. */
export function isUpdateRunning(s: UpdateState): boolean {
  return s.state === "checking" || s.state === "available" || s.state === "downloading" || s.state === "installing";
}
