// The pointer loop's logic: while the window lets the mouse through the page
// sees no mouse events, so the cursor is polled and everything that depends on
// it (hit test, click-through, petting, drag moves, the stillness stroll) is
// decided here, one tick at a time.

import {
  clientToWorld,
  inRect,
  isBehavior,
  type DraggableController,
  type HostedRenderer,
  type Point,
  type ScreenRect,
  type Viewport,
} from "./types";

export const POINTER_INTERVAL_MS = 60;
export const DRAG_THRESHOLD_PX = 4;
const STILL_PX = 2;
const STILL_STROLL_MS = 180_000;
const STROLL_MIN_DISTANCE = 400;
const STROLL_OFFSET = 120;
const PET_MOVE_PX = 3;
const PET_WINDOW_MS = 2000;
const PET_REVERSALS = 4;
const PET_PAUSE_MS = 20_000;
const DOUBLE_CLICK_MS = 350;
const HEAD_SHARE = 0.35;
const MENU_MARGIN = 40;

export const PETTING_ACTIONS = ["comfort", "heart_hands", "groom", "tail_wag", "roll", "peek"];
export const PETTING_BUBBLES = ["bubble.petting.0", "bubble.petting.1", "bubble.petting.2"];
export const HEADPAT_BUBBLES = ["bubble.headpat.0", "bubble.headpat.1", "bubble.headpat.2"];

export type InteractionKind = "click" | "headpat" | "petting" | "drag";

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PointerEnv {
  now(): number;
  random(): number;
  viewport(): Viewport;
  renderer(): HostedRenderer | null;
  controller(): DraggableController | null;
  interactionAllowed(): boolean;
  /** The overlay is in its normal mode and the user is not busy. */
  normalAndNotBusy(): boolean;
  homeX(): number | null;
  /** Rectangles of the visible panels; null for a hidden one. */
  panels(): { menu: Rect | null; stats: Rect | null; chat: Rect | null };
  hideMenu(): void;
  setClickThrough(ignore: boolean): Promise<void>;
  showBubbleKey(key: string): void;
  recordInteraction(kind: InteractionKind): void;
  openStatsPanel(): void;
  refreshAnchors(rect: ScreenRect): void;
}

function pick<T>(list: readonly T[], random: () => number): T {
  return list[Math.min(list.length - 1, Math.floor(random() * list.length))];
}

/** Dragging outlives one run of the loop; the rest of the state is per run. */
export class PointerGestures {
  dragging = false;
  private pressed = false;
  private pressPoint: Point = { x: 0, y: 0 };
  private moved = false;
  private lastCursor: Point = { x: -1, y: -1 };
  private lastMovement: number;
  private strolled = false;
  private petPrevX = -1;
  private petDirection = 0;
  private petReversals = 0;
  private petWindowStart = 0;
  private petLastReaction = 0;
  private lastClick = 0;

  constructor(private readonly env: PointerEnv) {
    this.lastMovement = env.now();
  }

  /** Fresh run state, as when the loop restarts; the dragging flag survives. */
  resetRun(): void {
    this.pressed = false;
    this.pressPoint = { x: 0, y: 0 };
    this.moved = false;
    this.lastCursor = { x: -1, y: -1 };
    this.lastMovement = this.env.now();
    this.strolled = false;
    this.resetPetting();
    this.petWindowStart = 0;
    this.petLastReaction = 0;
    this.lastClick = 0;
  }

  private resetPetting(): void {
    this.petPrevX = -1;
    this.petDirection = 0;
    this.petReversals = 0;
  }

  /** One run of the loop with the cursor in client pixels (null: none). */
  async tick(cursor: Point | null): Promise<void> {
    const env = this.env;
    const renderer = env.renderer();
    const controller = env.controller();
    if (!renderer || !controller) return;
    const view = env.viewport();
    if (cursor) this.considerStroll(cursor, renderer, controller, view);
    if (isBehavior(controller)) {
      if (cursor) {
        const w = clientToWorld(cursor, view);
        controller.setPointer(w.x, w.y);
      } else controller.setPointer(null, null);
    }
    const rect = renderer.getScreenRect();
    if (!cursor || !rect) {
      await env.setClickThrough(!this.dragging);
      if (rect) env.refreshAnchors(rect);
      return;
    }
    const panels = env.panels();
    const overSprite = inRect(cursor, rect);
    const overPanel = [panels.stats, panels.menu, panels.chat].some((r) => r !== null && inRect(cursor, r));
    if (panels.menu && !overSprite) {
      const m = panels.menu;
      const grown = { x: m.x - MENU_MARGIN, y: m.y - MENU_MARGIN, width: m.width + 2 * MENU_MARGIN, height: m.height + 2 * MENU_MARGIN };
      if (!inRect(cursor, grown)) env.hideMenu();
    }
    await env.setClickThrough(!((overSprite || overPanel || this.dragging) && env.interactionAllowed()));
    if (overSprite && !this.dragging) this.pet(cursor, controller);
    else this.resetPetting();
    if (this.dragging) {
      if (Math.abs(cursor.x - this.pressPoint.x) > DRAG_THRESHOLD_PX || Math.abs(cursor.y - this.pressPoint.y) > DRAG_THRESHOLD_PX)
        this.moved = true;
      controller.drag(cursor.x, cursor.y);
    }
    env.refreshAnchors(rect);
  }

  private considerStroll(cursor: Point, renderer: HostedRenderer, controller: DraggableController, view: Viewport): void {
    const env = this.env;
    const now = env.now();
    if (Math.abs(cursor.x - this.lastCursor.x) > STILL_PX || Math.abs(cursor.y - this.lastCursor.y) > STILL_PX) {
      this.lastCursor = { ...cursor };
      this.lastMovement = now;
      this.strolled = false;
      return;
    }
    if (this.strolled || now - this.lastMovement <= STILL_STROLL_MS) return;
    if (!isBehavior(controller) || !env.normalAndNotBusy()) return;
    this.strolled = true;
    const c = clientToWorld(cursor, view).x;
    if (Math.abs(renderer.worldX - c) > STROLL_MIN_DISTANCE)
      controller.strollTo(env.random() < 0.5 ? c - STROLL_OFFSET : c + STROLL_OFFSET);
  }

  private pet(cursor: Point, controller: DraggableController): void {
    const env = this.env;
    const now = env.now();
    if (this.petPrevX >= 0 && Math.abs(cursor.x - this.petPrevX) > PET_MOVE_PX) {
      const d = cursor.x > this.petPrevX ? 1 : -1;
      if (now - this.petWindowStart > PET_WINDOW_MS) {
        this.petWindowStart = now;
        this.petReversals = 0;
      }
      if (this.petDirection !== 0 && d !== this.petDirection) this.petReversals += 1;
      this.petDirection = d;
      if (this.petReversals >= PET_REVERSALS && now - this.petLastReaction > PET_PAUSE_MS) {
        this.petLastReaction = now;
        this.petReversals = 0;
        if (isBehavior(controller) && env.normalAndNotBusy()) {
          controller.playAdhoc(PETTING_ACTIONS);
          env.showBubbleKey(pick(PETTING_BUBBLES, env.random));
          env.recordInteraction("petting");
        }
      }
    }
    this.petPrevX = cursor.x;
  }

  /** A press on the sprite, in client pixels. */
  press(p: Point): void {
    if (!this.env.interactionAllowed()) return;
    this.pressed = true;
    this.moved = false;
    this.pressPoint = { ...p };
    this.dragging = true;
    this.env.controller()?.beginDrag(p.x, p.y);
  }

  /**
   * A release anywhere in the page. `at` is when it happened (the event's time
   * stamp on the monotonic clock): a page that answers late still sees a quick
   * double click as one.
   */
  release(at?: number): void {
    if (!this.pressed) return;
    const env = this.env;
    this.pressed = false;
    this.dragging = false;
    const controller = env.controller();
    controller?.endDrag();
    if (this.moved) {
      env.recordInteraction("drag");
      return;
    }
    if (!isBehavior(controller)) return;
    const t = at !== undefined && Number.isFinite(at) ? at : env.now();
    if (t - this.lastClick < DOUBLE_CLICK_MS && env.homeX() !== null) {
      controller.goHome();
    } else {
      const rect = env.renderer()?.getScreenRect() ?? null;
      if (rect && this.pressPoint.y - rect.y < HEAD_SHARE * rect.height && controller.reactToHeadPat()) {
        env.showBubbleKey(pick(HEADPAT_BUBBLES, env.random));
        env.recordInteraction("headpat");
      } else {
        controller.reactToClick();
        env.recordInteraction("click");
      }
      env.openStatsPanel();
    }
    this.lastClick = t;
  }

  /**
   * The pointer went away mid-press (cancelled, window lost focus, capture
   * lost, loop stopped): the drag ends without counting as a click, so the
   * window never stays holding the mouse.
   */
  cancel(): void {
    const wasDragging = this.dragging || this.pressed;
    this.pressed = false;
    this.dragging = false;
    if (wasDragging) this.env.controller()?.endDrag();
  }
}
