// Keeps the window's paint region (model/paintRegion) in step with what the
// page draws. It measures the elements that paint something of their own —
// media, canvases, images, text, and boxes with a background, border or
// shadow — not the transparent full-window layers that hold them, and measures
// again after any change to the document (the sprites move by their style) in
// the next animation frame, at most once a frame. The native side hears only
// when the region changes.
import { STILL_CANVAS_ATTRIBUTE } from "../../sprite";
import {
  classifyChanges,
  type Draws,
  type MediaMove,
  padsToRepaint,
  pageActivity,
  type PageChange,
  presentedArea,
  regionAfterMeasure,
} from "../model/paintPace";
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

/** A box that paints, and the clip or canvas it is when it changes by itself. */
export interface PaintedItem {
  box: Box;
  media: Element | null;
}

const MEDIA = new Set(["VIDEO", "CANVAS"]);

/** Everything under `root` (itself included) that paints, in window coordinates. */
export function measurePainted(root: Element, win: Window = window): PaintedItem[] {
  const items: PaintedItem[] = [];
  const visit = (el: Element, clear: boolean) => {
    const style = win.getComputedStyle(el);
    if (style.display === "none") return;
    // Nothing under a fully transparent element shows (a faded-out clip).
    const seeThrough = clear || style.opacity === "0";
    // A visible child may sit inside a hidden parent, so descend regardless.
    if (!seeThrough && style.visibility !== "hidden" && paints(el, style)) {
      const r = el.getBoundingClientRect();
      if (r.width > 0 && r.height > 0)
        items.push({ box: { x: r.left, y: r.top, width: r.width, height: r.height }, media: MEDIA.has(el.tagName) ? el : null });
    }
    for (const child of el.children) visit(child, seeThrough);
  };
  visit(root, false);
  return items;
}

/** The boxes of everything under `root` that paints, in window coordinates. */
export function measurePaintedBoxes(root: Element, win: Window = window): Box[] {
  return measurePainted(root, win).map((i) => i.box);
}

export interface PaintRegionTracker {
  /** Measures again in the next frame (after a change the document does not show). */
  refresh(): void;
  stop(): void;
}

/**
 * Frames a change keeps every frame repainting the whole region; after clips
 * last moved, their own frames that keep the region over where they went.
 */
export const SETTLE_FRAMES = 8;
/** How long moves wait for a clip's next frame before the busy page's loop repaints instead. */
export const CLIP_FRAME_WAIT_MS = 200;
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
/** The least region: one pixel in the corner. */
const KEEPALIVE: Box = { x: 0, y: 0, width: 1, height: 1 };

/**
 * Follows `root` and tells `send` each new region. A failed send is tried
 * again with the next change. `stop` sends null: the whole window again.
 *
 * The web view composites only what changed in a frame (damage tracking), and
 * its frames hold nothing outside that: a frame in which only the sprite's clip
 * moved on is empty everywhere else. The window repaints its region, and the
 * region's mirror, from each frame it is sent; outside them it keeps what it
 * showed last. So:
 * - once nothing but clips and canvases has changed for a few frames, the
 *   region holds only them, and the rest of the page stays on screen as it was
 *   last presented;
 * - while anything else changes, animates, takes input or holds a focused text
 *   field, and a few frames after, the region holds everything drawn, and what
 *   was drawn before (so what left a place is cleared there);
 * - while clips move and nothing else changes (a walking sprite: its wrapper's
 *   position is written in its clip's frame callback), and a few clip frames
 *   after, the region holds the clips where they were, where they are and one
 *   step further; the move is measured and the pads follow it in the frame it
 *   happens in, and nothing runs in the animation frames between, so the view
 *   makes frames at the clips' rate;
 * - in every frame, whatever is drawn where the window may be repainting
 *   (every region sent and not yet confirmed counts) is repainted too: pads,
 *   near-invisible boxes over it, change their fill — with each new frame of a
 *   clip (for the other clips and what lies in the region; the clip repaints
 *   itself), with each move, and in every animation frame while the page is busy.
 * Where nothing is drawn, an empty frame is right.
 *
 * In each frame WebKit runs the clips' frame callbacks (and the moves made in
 * them, and the mutation observers after those) before the animation frames,
 * so a measure, which runs in an animation frame, comes after every clip frame
 * callback of its frame: a wider region waiting at a clip frame callback or at
 * the start of a measure was made in an earlier frame, and may go.
 */
export function trackPaintRegion(
  root: Element,
  send: (rects: Box[] | null) => Promise<unknown>,
  win: Window = window,
  options: RegionOptions = defaultRegionOptions,
): PaintRegionTracker {
  const doc = root.ownerDocument;
  let frame = 0;
  let loop = 0;
  let settle = 0;
  /** Clip frames left of the last move of clips alone. */
  let following = 0;
  let stopped = false;
  let shade = 0;
  /** The last region sent (undefined: none, or the last send failed). */
  let wanted: Box[] | null | undefined;
  /** The region the window took last (it starts with all of itself), and those on their way. */
  let applied: Box[] | null = null;
  const pending: (Box[] | null)[] = [];
  /**
   * What the window shows outside the clips, as of the last time it took all
   * of it. At first, and after it was resized or shown again, that may be
   * anything (a blank window before the first frame), so all of it.
   */
  let shownStatic: Box[] = [];
  /** The clips' and canvases' boxes at the last measure (where they move from). */
  let lastByMedia = new Map<Element, Box>();
  /** A wider region for the next frame. */
  let widen: Box[] | null | undefined;

  // Outside `root`, so the pads neither count as drawn nor wake the observer.
  const padLayer = doc.createElement("div");
  padLayer.dataset.paintPads = "";
  Object.assign(padLayer.style, { position: "fixed", left: "0", top: "0", width: "0", height: "0", pointerEvents: "none" });
  doc.documentElement.append(padLayer);
  interface Pad {
    el: HTMLDivElement;
    box: Box;
    media: Element | null;
  }
  const pads: Pad[] = [];

  const view = () => ({ width: win.innerWidth, height: win.innerHeight });
  const wholeWindow = (): Box[] => [{ x: 0, y: 0, ...view() }];

  const placePads = (wanted: { box: Box; media: Element | null }[]) => {
    while (pads.length > wanted.length) pads.pop()?.el.remove();
    while (pads.length < wanted.length) {
      const el = doc.createElement("div");
      Object.assign(el.style, { position: "fixed", pointerEvents: "none" });
      padLayer.append(el);
      pads.push({ el, box: wanted[pads.length].box, media: null });
    }
    wanted.forEach((w, i) => {
      const pad = pads[i];
      pad.box = w.box;
      pad.media = w.media;
      const b = w.box;
      Object.assign(pad.el.style, { left: `${b.x}px`, top: `${b.y}px`, width: `${b.width}px`, height: `${b.height}px` });
    });
  };

  /** Makes the coming frame repaint the pads the window may show, all but `except`'s. */
  const repaint = (except?: Element) => {
    if (stopped) return;
    // A fill that differs from the last one even when called twice in a frame.
    shade = (shade % 250) + 1;
    const fill = `rgba(${shade}, 0, 0, ${PAD_ALPHA})`;
    for (const pad of padsToRepaint(pads, presentedArea([applied, ...pending], view().height), except))
      pad.el.style.backgroundColor = fill;
  };

  const busy = (): boolean => {
    const active = doc.activeElement;
    if (active && (EDITABLE.has(active.tagName) || (active as HTMLElement).isContentEditable)) return true;
    // A canvas tells no one when it draws, so one that may draw keeps the page busy.
    if (root.querySelector(`canvas:not([${STILL_CANVAS_ATTRIBUTE}])`)) return true;
    return (doc.getAnimations?.() ?? []).some((a) => a.playState === "running");
  };

  const post = (drawn: Box[] | null) => {
    // Never nothing at all: the view waits for the window to take each frame
    // before it makes the next, and a window that repaints nothing takes none.
    const region = drawn?.length === 0 ? [KEEPALIVE] : drawn;
    if (wanted !== undefined && sameRegion(region, wanted)) return;
    wanted = region;
    pending.push(region);
    const done = () => pending.splice(pending.indexOf(region), 1);
    send(region).then(
      () => {
        done();
        applied = region;
      },
      () => {
        done();
        if (sameRegion(wanted, region)) wanted = undefined;
      },
    );
  };

  /** Sends the wider region an earlier frame asked for. */
  const flushWiden = () => {
    if (widen === undefined) return;
    post(widen);
    widen = undefined;
  };

  const measure = () => {
    frame = 0;
    if (stopped) return;
    flushWiden();
    const items = measurePainted(root, win);
    for (const item of items) if (item.media instanceof HTMLVideoElement) hook(item.media);
    for (const [video, unhook] of hooked) if (!video.isConnected) unhook();
    const mediaItems = items.filter((i) => i.media);
    const media: MediaMove[] = mediaItems.map((i) => ({ box: i.box, was: lastByMedia.get(i.media!) ?? null }));
    const still = items.filter((i) => !i.media).map((i) => i.box);
    const grown = (b: Box) => paintRegion([b], view(), padOptions)?.[0] ?? b;
    placePads([
      ...(paintRegion(still, view(), padOptions) ?? wholeWindow()).map((box) => ({ box, media: null })),
      ...mediaItems.map((i) => ({ box: grown(i.box), media: i.media })),
    ]);
    const activity = pageActivity(settle, busy(), following);
    const lastMedia = [...lastByMedia.values()];
    const next = regionAfterMeasure(activity, { media, lastMedia, still, shownStatic }, view(), options);
    lastByMedia = new Map(mediaItems.map((i) => [i.media!, i.box]));
    // Only clips changed for a while: the rest stays on screen as last shown.
    if (activity !== "busy") shownStatic = still;
    if (next.at === "now") {
      widen = undefined;
      post(next.region);
    } else widen = next.region;
    repaint();
  };
  const requestMeasure = () => {
    if (!frame && !stopped) frame = win.requestAnimationFrame(measure);
  };
  const schedule = () => {
    wake();
    requestMeasure();
  };
  /** Waiting for a clip's next frame to pace a move. */
  let clipWait: ReturnType<typeof setTimeout> | undefined;
  const clipFrameCame = () => {
    if (clipWait === undefined) return;
    win.clearTimeout(clipWait);
    clipWait = undefined;
  };
  /**
   * Clips alone moved: measured in this frame (the measure's animation frame
   * runs after the clip frame callback that moved them), without the busy
   * page's loop; their frames keep the region over them until they settle.
   * The pads repaint at once too: a move made in an animation frame (a clip
   * that was starting again) is measured only in the next one.
   */
  const follow = () => {
    following = SETTLE_FRAMES;
    repaint();
    requestMeasure();
    // A clip that was asked for its next frame may bring none (one that hangs
    // at its end under load): then the busy page's loop repaints, as for any
    // change, or the sprite's new place would wait for good.
    if (clipWait === undefined)
      clipWait = win.setTimeout(() => {
        clipWait = undefined;
        if (!stopped) schedule();
      }, CLIP_FRAME_WAIT_MS);
  };

  /** Frames presented whole since the window took all of itself again. */
  let wholeFrames = 0;
  const tick = () => {
    loop = 0;
    if (stopped) return;
    flushWiden();
    repaint();
    // A page that stays busy (a walk) never gets quiet: once the whole window
    // has been repainted for a few frames, it shows what the page draws, and
    // the region need no longer hold all of it.
    if (applied === null && pending.length === 0 && shownStatic.length > 0) {
      if (++wholeFrames >= SETTLE_FRAMES) {
        wholeFrames = 0;
        shownStatic = [];
        requestMeasure();
      }
    } else wholeFrames = 0;
    if (settle > 0) settle--;
    if (settle > 0 || busy()) loop = win.requestAnimationFrame(tick);
    // Quiet again: the region shrinks to the clips.
    else measure();
  };
  function wake() {
    settle = SETTLE_FRAMES;
    if (!loop && !stopped) loop = win.requestAnimationFrame(tick);
  }

  // Each new frame of a playing clip repaints what else the window may show, in the same frame.
  // A pending frame callback keeps the view's frame clock ticking (about 60
  // wake-ups a second across the web and UI processes) even for a paused clip,
  // so one is asked for only while its clip plays.
  const hooked = new Map<HTMLVideoElement, () => void>();
  /** The clips asked for their next frame: while there are any, frames will come. */
  const asking = new Set<HTMLVideoElement>();
  function hook(video: HTMLVideoElement) {
    if (hooked.has(video) || typeof video.requestVideoFrameCallback !== "function") return;
    let pending: number | null = null;
    const request = () => {
      if (pending === null && !stopped && video.isConnected && !video.paused) {
        pending = video.requestVideoFrameCallback(onFrame);
        asking.add(video);
      }
    };
    const cancel = () => {
      asking.delete(video);
      if (pending === null) return;
      if (typeof video.cancelVideoFrameCallback === "function") video.cancelVideoFrameCallback(pending);
      pending = null;
    };
    // A clip that is started again from its end (the sprite's clips are) plays on.
    const ended = () => {
      cancel();
      request();
    };
    const unhook = () => {
      cancel();
      hooked.delete(video);
      video.removeEventListener("play", request);
      video.removeEventListener("pause", cancel);
      video.removeEventListener("ended", ended);
    };
    const onFrame = () => {
      pending = null;
      asking.delete(video);
      clipFrameCame();
      if (stopped || !video.isConnected) {
        unhook();
        return;
      }
      flushWiden();
      repaint(video);
      request();
      // Clips that stopped moving: once they have kept still for a while, the
      // region shrinks back to them. (A frame whose move is still to be
      // measured, made before this callback, does not count.)
      if (following > 0 && !frame && --following === 0) requestMeasure();
    };
    hooked.set(video, unhook);
    video.addEventListener("play", request);
    video.addEventListener("pause", cancel);
    video.addEventListener("ended", ended);
    request();
  }

  const redrawAll = () => {
    shownStatic = wholeWindow();
    schedule();
  };

  const draws = (el: Element): Draws => {
    if (!el.isConnected) return "other";
    const style = win.getComputedStyle(el);
    // (Transparent for good: not at the start of a fade-in.)
    const gone = style.display === "none" || (style.opacity === "0" && !(el.getAnimations?.() ?? []).length);
    if (gone) return "nothing";
    return measurePainted(el, win).every((i) => i.media !== null) ? "media" : "other";
  };
  /** What a batch of changes was; anything but a style change counts as "other" without looking further. */
  const describe = (records: MutationRecord[]): PageChange[] => {
    const before = new Map<Element, string | null>();
    for (const r of records) {
      if (r.type !== "attributes" || r.attributeName !== "style" || r.target.nodeType !== Node.ELEMENT_NODE)
        return [{ kind: "other" }];
      if (!before.has(r.target as Element)) before.set(r.target as Element, r.oldValue);
    }
    // What each element draws is looked at only when a change turns on it (a move).
    return [...before].map(([el, was]) => ({
      kind: "style",
      before: was,
      after: el.getAttribute("style"),
      get draws() {
        return draws(el);
      },
    }));
  };
  const observer = new MutationObserver((records) => {
    // Nothing that shows changed: nothing to measure. Clips that moved (in
    // their frame callbacks) are followed with the clips' frames; with no clip
    // asking for frames, nothing would pace them.
    const kind = classifyChanges(describe(records));
    if (kind === "none") return;
    if (kind === "moves" && asking.size > 0) follow();
    else schedule();
  });
  observer.observe(root, { subtree: true, childList: true, attributes: true, attributeOldValue: true, characterData: true });
  win.addEventListener("resize", redrawAll);
  doc.addEventListener("visibilitychange", redrawAll);
  // Transitions and animations end where the document did not say.
  root.addEventListener("transitionend", schedule);
  root.addEventListener("animationend", schedule);
  for (const type of WAKING_EVENTS) win.addEventListener(type, wake, true);
  // Until the first measure the window repaints all of itself, from frames
  // that must draw all of the page.
  placePads(wholeWindow().map((box) => ({ box, media: null })));
  redrawAll();

  return {
    refresh: schedule,
    stop() {
      if (stopped) return;
      stopped = true;
      observer.disconnect();
      win.removeEventListener("resize", redrawAll);
      doc.removeEventListener("visibilitychange", redrawAll);
      root.removeEventListener("transitionend", schedule);
      root.removeEventListener("animationend", schedule);
      for (const type of WAKING_EVENTS) win.removeEventListener(type, wake, true);
      if (frame) win.cancelAnimationFrame(frame);
      if (loop) win.cancelAnimationFrame(loop);
      clipFrameCame();
      for (const unhook of [...hooked.values()]) unhook();
      padLayer.remove();
      if (wanted !== null) void send(null).catch(() => undefined);
    },
  };
}
