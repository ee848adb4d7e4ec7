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

/** Frames a change keeps every frame repainting the whole region. */
export const SETTLE_FRAMES = 8;
/**
 * The pads' fill: one part in 255 of black, which no eye sees over the
 * desktop, but which WebKit has to paint (a fully transparent fill it skips,
 * and an element over a composited video is a layer of its own).
 */
const PAD_ALPHA = 0.004;

const EDITABLE = new Set(["INPUT", "TEXTAREA", "SELECT"]);
/** Events after which the page may look different without a change to its document. */
const WAKING_EVENTS = [
  "pointerover",
  "pointerout",
  "pointermove",
  "pointerdown",
  "pointerup",
  "keydown",
  "input",
  "focusin",
  "focusout",
  "scroll",
  "wheel",
  "load",
  "error",
  "transitionrun",
  "animationstart",
];

/**
 * Where the pads go: over everything drawn, widened a little (shadows and
 * outlines paint outside an element's box) and merged where they touch.
 */
export const padOptions: RegionOptions = { margin: 16, grid: 16, maxShare: 1, maxRects: 32 };

/**
 * Follows `root` and tells `send` each new region. A failed send is tried
 * again with the next change. `stop` sends null: the whole window again.
 *
 * The web view composites only what changed in a frame (damage tracking), and
 * its frames hold nothing outside that: a frame in which only the sprite's clip
 * moved on is empty everywhere else. The window repaints its whole region (and
 * the region's mirror) from each frame, so every frame must repaint everything
 * the page draws; where nothing is drawn, empty is right. Pads — near-invisible
 * boxes over everything drawn — change their fill in every frame: with each new
 * frame of a clip, and in every animation frame while the document changes,
 * animates, takes input, holds a focused text field or shows a canvas, and a
 * few frames after.
 */
export function trackPaintRegion(
  root: Element,
  send: (rects: Box[] | null) => Promise<unknown>,
  win: Window = window,
  options: RegionOptions = defaultRegionOptions,
): PaintRegionTracker {
  const doc = root.ownerDocument;
  let sent: Box[] | null | undefined;
  let frame = 0;
  let loop = 0;
  let settle = 0;
  let stopped = false;
  let shade = 0;

  // Outside `root`, so the pads neither count as drawn nor wake the observer.
  const padLayer = doc.createElement("div");
  padLayer.dataset.paintPads = "";
  Object.assign(padLayer.style, { position: "fixed", left: "0", top: "0", width: "0", height: "0", pointerEvents: "none" });
  doc.documentElement.append(padLayer);
  const pads: HTMLDivElement[] = [];

  const view = () => ({ width: win.innerWidth, height: win.innerHeight });

  let padded: Box[] | null | undefined;
  const placePads = (boxes: Box[] | null) => {
    if (padded !== undefined && sameRegion(boxes, padded)) return;
    padded = boxes;
    const rects = boxes ?? [{ x: 0, y: 0, ...view() }];
    while (pads.length > rects.length) pads.pop()?.remove();
    while (pads.length < rects.length) {
      const pad = doc.createElement("div");
      Object.assign(pad.style, { position: "fixed", pointerEvents: "none" });
      padLayer.append(pad);
      pads.push(pad);
    }
    rects.forEach((b, i) =>
      Object.assign(pads[i].style, { left: `${b.x}px`, top: `${b.y}px`, width: `${b.width}px`, height: `${b.height}px` }),
    );
    repaintAll();
  };

  /** Makes the coming frame repaint every pad. Twice in one frame still changes the fill. */
  const repaintAll = () => {
    if (stopped) return;
    shade = (shade % 250) + 1;
    const fill = `rgba(${shade}, 0, 0, ${PAD_ALPHA})`;
    for (const pad of pads) pad.style.backgroundColor = fill;
  };

  const busy = (): boolean => {
    const active = doc.activeElement;
    if (active && (EDITABLE.has(active.tagName) || (active as HTMLElement).isContentEditable)) return true;
    if (root.querySelector("canvas")) return true;
    return (doc.getAnimations?.() ?? []).some((a) => a.playState === "running");
  };

  const tick = () => {
    loop = 0;
    if (stopped) return;
    repaintAll();
    if (settle > 0) settle--;
    if (settle > 0 || busy()) loop = win.requestAnimationFrame(tick);
  };
  const wake = () => {
    settle = SETTLE_FRAMES;
    if (!loop && !stopped) loop = win.requestAnimationFrame(tick);
  };

  // Each new frame of a playing clip repaints the region in the same frame.
  const hooked = new WeakSet<HTMLVideoElement>();
  const hook = (video: HTMLVideoElement) => {
    if (hooked.has(video) || typeof video.requestVideoFrameCallback !== "function") return;
    hooked.add(video);
    const onFrame = () => {
      if (stopped || !video.isConnected) {
        hooked.delete(video);
        return;
      }
      repaintAll();
      video.requestVideoFrameCallback(onFrame);
    };
    video.requestVideoFrameCallback(onFrame);
  };

  const measure = () => {
    frame = 0;
    if (stopped) return;
    for (const v of root.querySelectorAll("video")) hook(v);
    const boxes = measurePaintedBoxes(root, win);
    placePads(paintRegion(boxes, view(), padOptions));
    const region = paintRegion(boxes, view(), options);
    if (sameRegion(region, sent)) return;
    sent = region;
    send(region).catch(() => {
      if (sameRegion(sent, region)) sent = undefined;
    });
  };
  const schedule = () => {
    wake();
    if (!frame && !stopped) frame = win.requestAnimationFrame(measure);
  };

  const observer = new MutationObserver(schedule);
  observer.observe(root, { subtree: true, childList: true, attributes: true, characterData: true });
  // Transitions and animations end where the document did not say.
  win.addEventListener("resize", schedule);
  root.addEventListener("transitionend", schedule);
  root.addEventListener("animationend", schedule);
  for (const type of WAKING_EVENTS) win.addEventListener(type, wake, true);
  // Until the first measure the window repaints all of itself, from frames
  // that must draw all of the page.
  placePads(null);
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
      for (const type of WAKING_EVENTS) win.removeEventListener(type, wake, true);
      if (frame) win.cancelAnimationFrame(frame);
      if (loop) win.cancelAnimationFrame(loop);
      padLayer.remove();
      if (sent !== null) void send(null).catch(() => undefined);
    },
  };
}
