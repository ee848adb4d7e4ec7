// The program's own commands, one typed function each. The argument keys are
// the ones the native side reads (lower case with underscores); nothing else
// in the pages names a command.
import { invoke } from "./core";

/** The cursor in physical pixels, relative to the calling window's client area. */
export interface CursorPosition {
  clientX: number;
  clientY: number;
}

export interface MonitorInfo {
  /** Position in the list; the number `moveOverlayToMonitor` takes. */
  index: number;
  x: number;
  y: number;
  width: number;
  height: number;
  scaleFactor: number | null;
  /** "" when the monitor has no name. */
  name: string;
}

/** The foreground window's outer rectangle, relative to the calling window's client area. */
export interface ForegroundWindowInfo {
  left: number;
  top: number;
  right: number;
  bottom: number;
  maximized: boolean;
}

export interface SystemSignals {
  cpuPercent: number | null;
  memPercent: number | null;
  musicAppRunning: boolean;
  meetingAppRunning: boolean;
  /** Lower-cased process name of the window in front; null for none or this program. */
  foregroundProcess: string | null;
}

export interface BatteryStatus {
  charging: boolean;
  /** 0 to 100; null when the level is not reported. */
  percent: number | null;
}

// ---- Desktop and window queries ----

/** Null when the cursor cannot be read. */
export const getMousePosition = () => invoke<CursorPosition | null>("get_mouse_position");
export const setClickThrough = (ignore: boolean) => invoke<null>("set_click_through", { ignore });
export const listMonitors = () => invoke<MonitorInfo[]>("list_monitors");
export const moveOverlayToMonitor = (index: number) => invoke<null>("move_overlay_to_monitor", { index });
export const isForegroundFullscreen = () => invoke<boolean>("is_foreground_fullscreen");
export const getForegroundWindowInfo = () => invoke<ForegroundWindowInfo | null>("get_foreground_window_info");
export const setTrayTooltip = (text: string) => invoke<null>("set_tray_tooltip", { text });

// ---- Files and addresses ----

export const openUrl = (url: string) => invoke<null>("open_url", { url });
export const openFolder = (path: string) => invoke<null>("open_folder", { path });
export const convertPath = (pathStr: string) => invoke<string>("convert_path", { path_str: pathStr });
/** The full path of a file name in the per-user data folder. */
export const combineConfigPath = (configName: string) =>
  invoke<string>("combine_config_path", { config_name: configName });

// ---- Render mode, process and windows ----

/** Whether the next start renders in software. */
export const getSoftwareRender = () => invoke<boolean>("get_software_render");
export const setSoftwareRender = (enabled: boolean) => invoke<null>("set_software_render", { enabled });
/** Never settles: the program restarts. */
export const restartApp = () => invoke<never>("restart_app");
export const quitApp = () => invoke<null>("quit_app");
/** Answers at once; the report itself is sent in the background. */
export const reportFrontendError = (message: string, source: string | null = null) =>
  invoke<null>("report_frontend_error", { message, source });
export const reopenMainWindow = () => invoke<null>("reopen_main_window");
/** Focuses the settings window, creating it when it is missing. */
export const openSettingsWindow = () => invoke<null>("open_settings_window");

// ---- System signals ----

/** Takes at least 200 ms: the processor load is measured over that time. */
export const getSystemSignals = () => invoke<SystemSignals>("get_system_signals");
/** Memory in use in percent, or null. */
export const getMemoryUsage = () => invoke<number | null>("get_memory_usage");
export const getBatteryStatus = () => invoke<BatteryStatus>("get_battery_status");

// ---- Speech ----

/**
 * Reads a Chinese or Japanese line aloud with the program's own speaker (for
 * languages the web view has no voice for); answers once it has started and
 * cuts off the line before. Volume and rate in percent (100 is normal).
 */
export const speakLine = (text: string, lang: "zh" | "ja", volumePercent: number, ratePercent: number) =>
  invoke<null>("speak_line", { text, lang, volume_percent: volumePercent, rate_percent: ratePercent });

// ---- Credentials ----

// The program keeps credentials in the desktop's secret store (or sealed with a
// per-user key); the pages hold only the marked value these answer.
/** The protected form of a text (a marked value); rejects an empty text. */
export const protectText = (text: string) => invoke<string>("protect_text", { text });
/** The text behind a value this program protected; rejects any other value. */
export const revealProtectedText = (value: string) => invoke<string>("reveal_protected_text", { value });
/** Removes what a protected value refers to from the secret store. */
export const forgetProtectedText = (value: string) => invoke<null>("forget_protected_text", { value });
