import { invoke, pluginCommand } from "./core";

export const isEnabled = () => invoke<boolean>(pluginCommand("autostart", "is_enabled"));
export const enable = () => invoke<void>(pluginCommand("autostart", "enable"));
export const disable = () => invoke<void>(pluginCommand("autostart", "disable"));
