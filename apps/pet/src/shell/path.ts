import { invoke, pluginCommand } from "./core";

/** The application configuration folder (media caches live there). */
export const appConfigDir = () =>
  invoke<string>(pluginCommand("path", "resolve_directory"), { directory: "AppConfig" });

export const join = (...paths: string[]) => invoke<string>(pluginCommand("path", "join"), { paths });

/** Turns a local file path into a URL the pages can load through the asset scheme. */
export function convertFileSrc(filePath: string): string {
  return `asset://localhost/${encodeURIComponent(filePath)}`;
}
