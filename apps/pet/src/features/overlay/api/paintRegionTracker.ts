// Keeps the window's paint region (model/paintRegion) in step with what the
// page draws. It measures the elements that paint something of their own —
// media, canvases, images, text, and boxes with a background, border or
// shadow — not the transparent full-window layers that hold them, and measures
// again after any change to the document (the sprites move by their style) in
// the next animation frame, at most once a frame. The native side hears only
// when the region changes.
import { type Box, paintRegion, type RegionOptions, defaultRegionOptions, sameRegion } from "../model/paintRegion";

const REPLACED = new Set(["VIDEO", "CANVAS", "IMG", "svg", "IFRAME", "INPUT", "BUTTON", "TEXTAREA", "SELECT"]);

function transparent(color: string): boolean {
  return !color || color === "transparent" || /rgba\(.*,\s*0\)$/.test(color);
}

const set = (value: string) => !!value && value !== "none";

function paints(el: Element, style: CSSStyleDeclaration): boolean {
  if (REPLACED.has(el.tagName)) return true;
  if (!transparent(style.backgroundColor) || set(style.backgroundImage)) return true;
  if (set(style.boxShadow)) return true;
  for (const side of ["top", "right", "bottom", "left"]) {
    const width = parseFloat(style.getPropertyValue(`border-${side}-width`)) || 0;
    if (width > 0 && set(style.getPropertyValue(`border-${side}-style`))) return true;
  }
  for (const node of el.childNodes) if (node.nodeType === Node.TEXT_NODE && node.textContent?.trim()) return true;
  return false;
}

/** The boxes of everything under `root` that paints, in window coordinates. */
export function measurePaintedBoxes(root: Element, win: Window = window): Box[] {
  const boxes: Box[] = [];
  const visit = (el: Element) => {
    const style = win.getComputedStyle(el);
    if (style.display === "none") return;
    // A visible child may sit inside a hidden parent, so descend regardless.
    if (style.visibility !== "hidden" && paints(el, style)) {
      const r = el.getBoundingClientRect();
      if (r.width > 0 && r.height > 0) boxes.push({ x: r.left, y: r.top, width: r.width, height: r.height });
    }
    for (const child of el.children) visit(child);
  };
  visit(root);
  return boxes;
}

export interface PaintRegionTracker {
  /** Measures again in the next frame (after a change the document does not show). */
  refresh(): void;
  stop(): void;
}

/**
 * Follows `root` and tells `send` each new region. A failed send is tried
 * again with the next change. `stop` sends null: the whole window again.
 */
export function trackPaintRegion(
  root: Element,
  send: (rects: Box[] | null) => Promise<unknown>,
  win: Window = window,
  options: RegionOptions = defaultRegionOptions,
): PaintRegionTracker {
  let sent: Box[] | null | undefined;
  let frame = 0;
  let stopped = false;

  const measure = () => {
    frame = 0;
    if (stopped) return;
    const region = paintRegion(measurePaintedBoxes(root, win), { width: win.innerWidth, height: win.innerHeight }, options);
    if (sameRegion(region, sent)) return;
    sent = region;
    send(region).catch(() => {
      if (sameRegion(sent, region)) sent = undefined;
    });
  };
  const schedule = () => {
    if (!frame && !stopped) frame = win.requestAnimationFrame(measure);
  };

  const observer = new MutationObserver(schedule);
  observer.observe(root, { subtree: true, childList: true, attributes: true, characterData: true });
  // Transitions and animations end where the document did not say.
  win.addEventListener("resize", schedule);
  root.addEventListener("transitionend", schedule);
  root.addEventListener("animationend", schedule);
  schedule();

  return {
    refresh: schedule,
    stop() {
      if (stopped) return;
      stopped = true;
      observer.disconnect();
      win.removeEventListener("resize", schedule);
      root.removeEventListener("transitionend", schedule);
      root.removeEventListener("animationend", schedule);
      if (frame) win.cancelAnimationFrame(frame);
      if (sent !== null) void send(null).catch(() => undefined);
    },
  };
}
