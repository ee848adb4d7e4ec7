import { invoke, pluginCommand } from "./core";
import { WindowLabel } from "./labels";

const cmd = (name: string) => pluginCommand("window", name);

export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface PhysicalSize {
  width: number;
  height: number;
}

/** A handle to a labelled native window. */
export class ShellWindow {
  constructor(readonly label: string) {}
  private call<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(cmd(name), { label: this.label, ...args });
  }
  show = () => this.call<void>("show");
  hide = () => this.call<void>("hide");
  close = () => this.call<void>("close");
  minimize = () => this.call<void>("minimize");
  setFocus = () => this.call<void>("set_focus");
  startDragging = () => this.call<void>("start_dragging");
  isVisible = () => this.call<boolean>("is_visible");
  setAlwaysOnTop = (value: boolean) => this.call<void>("set_always_on_top", { value });
  setIgnoreCursorEvents = (value: boolean) => this.call<void>("set_ignore_cursor_events", { value });
  setPosition = (value: PhysicalPosition) => this.call<void>("set_position", { value });
  setSize = (value: PhysicalSize) => this.call<void>("set_size", { value });
  innerSize = () => this.call<PhysicalSize>("inner_size");
  outerPosition = () => this.call<PhysicalPosition>("outer_position");
  innerPosition = () => this.call<PhysicalPosition>("inner_position");
  /** The window's monitor with its work area, or null when it has none. */
  currentMonitor = () => this.call<unknown>("current_monitor");
  scaleFactor = () => this.call<number>("scale_factor");
  title = () => this.call<string>("title");
}

/** The label of this page's window, set by the shell before the page runs. */
export function currentLabel(): string {
  return (window as unknown as { __VELKAMO_LABEL__?: string }).__VELKAMO_LABEL__ ?? WindowLabel.Main;
}

export function getCurrentWindow(): ShellWindow {
  return new ShellWindow(currentLabel());
}

export async function getAllWindows(): Promise<ShellWindow[]> {
  const labels = await invoke<string[]>(cmd("get_all_windows"));
  return labels.map((l) => new ShellWindow(l));
}
