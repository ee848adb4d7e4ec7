// The shapes the overlay shell needs of the renderers and controllers it hosts.
// They are structural so the shell's logic runs against small fakes in tests.

import type { ScreenRect } from "../../sprite";

export type { ScreenRect };

export interface Point {
  x: number;
  y: number;
}

export interface Viewport {
  width: number;
  height: number;
}

/** What the shell reads of a renderer (either kind). */
export interface HostedRenderer {
  readonly worldX: number;
  getScreenRect(): ScreenRect | null;
}

/** What both controllers offer: the drag gesture and the interaction switch. */
export interface DraggableController {
  beginDrag(x: number, y: number): void;
  drag(x: number, y: number): void;
  endDrag(): void;
  setInteractive(on: boolean): void;
}

/** The video sprite's controller: everything the gestures and modes drive. */
export interface BehaviorLike extends DraggableController {
  setPointer(x: number | null, y: number | null): void;
  strollTo(x: number): void;
  recallTo(x: number): void;
  goHome(): void;
  playAdhoc(names: string[], multiplier?: number): boolean;
  reactToClick(): void;
  reactToHeadPat(): boolean;
  setQuiet(on: boolean): void;
  setPaused(on: boolean): void;
  setPerch(perch: Perch | null): void;
  setHomeX(x: number | null): void;
}

export interface Perch {
  minX: number;
  maxX: number;
  groundY: number;
}

/** The legacy pet's walker lacks the behaviour members; this tells them apart. */
export function isBehavior(c: DraggableController | null | undefined): c is BehaviorLike {
  return !!c && typeof (c as Partial<BehaviorLike>).setPointer === "function";
}

export function inRect(p: Point, r: { x: number; y: number; width: number; height: number }): boolean {
  return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

/** Client CSS pixels (origin top left, y down) to world pixels (origin centre, y up). */
export function clientToWorld(p: Point, view: Viewport): Point {
  return { x: p.x - view.width / 2, y: view.height / 2 - p.y };
}

/** Physical pixels from the native cursor query to client CSS pixels. */
export function physicalToClient(p: { clientX: number; clientY: number }, dpr: number | undefined): Point {
  const r = dpr && Number.isFinite(dpr) && dpr > 0 ? dpr : 1;
  return r === 1 ? { x: p.clientX, y: p.clientY } : { x: p.clientX / r, y: p.clientY / r };
}
