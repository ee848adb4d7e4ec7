import { invoke, pluginCommand } from "./core";

// Levels as the native log counts them.
enum Level {
  Trace = 1,
  Debug = 2,
  Info = 3,
  Warn = 4,
  Error = 5,
}

function log(level: Level, message: string): Promise<void> {
  return invoke(pluginCommand("log", "log"), { level, message });
}

export const trace = (m: string) => log(Level.Trace, m);
export const debug = (m: string) => log(Level.Debug, m);
export const info = (m: string) => log(Level.Info, m);
export const warn = (m: string) => log(Level.Warn, m);
export const error = (m: string) => log(Level.Error, m);
