import { invoke, pluginCommand } from "./core";

export const getVersion = () => invoke<string>(pluginCommand("app", "version"));
export const getName = () => invoke<string>(pluginCommand("app", "name"));
