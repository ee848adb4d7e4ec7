import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import { placeAbove, placeStack, type AbovePlacement, type Box, type Size } from "../model/placement";
import type { Point } from "../model/types";

export type StackRole = "bubble" | "panel";

interface StackMember {
  anchor: Point;
  size: Size;
  shown: boolean;
}

const other = (role: StackRole): StackRole => (role === "bubble" ? "panel" : "bubble");

const same = (a: StackMember | undefined, b: StackMember) =>
  !!a &&
  a.shown === b.shown &&
  a.anchor.x === b.anchor.x &&
  a.anchor.y === b.anchor.y &&
  a.size.width === b.size.width &&
  a.size.height === b.size.height;

/**
 * The speech bubble and the stats panel, both over the sprite's head: the
 * bubble stands on an open panel instead of being covered by it. Each tells
 * the stack where it is anchored and how large it is drawn, is placed from
 * both (`placeStack`), and has the other placed again when that changes.
 */
export class AboveStack {
  private readonly members: Partial<Record<StackRole, StackMember>> = {};
  private readonly placers: Partial<Record<StackRole, () => void>> = {};

  /** Registers the member's placer; the answer unregisters it (the element is gone). */
  join(role: StackRole, placer: () => void): () => void {
    this.placers[role] = placer;
    return () => {
      if (this.placers[role] !== placer) return;
      delete this.placers[role];
      delete this.members[role];
      this.placers[other(role)]?.();
    };
  }

  place(role: StackRole, me: StackMember, area: Box): AbovePlacement {
    const changed = !same(this.members[role], me);
    this.members[role] = me;
    if (changed) this.placers[other(role)]?.();
    const mate = this.members[other(role)];
    // Only a shown bubble moves the panel; an open panel always carries the bubble.
    if (role === "bubble" && mate?.shown) return placeStack(mate.anchor, mate.size, me.size, area).bubble;
    if (role === "panel" && mate?.shown) return placeStack(me.anchor, me.size, mate.size, area).panel;
    return placeAbove(me.anchor, me.size, area);
  }
}

export interface StackPlace {
  stack: AboveStack;
  role: StackRole;
  shown: boolean;
}

/**
 * Puts the element over its anchor (its bottom centre there) and inside the
 * area, with its tail (the CSS variable --tail-x) under the anchor; in a
 * stack, placed together with the other member. The size is measured from the
 * drawn element when `content` changes and whenever the element's size does
 * (figures that arrive), not on every move of the anchor.
 */
export function usePlacedAbove(
  ref: RefObject<HTMLElement | null>,
  anchor: Point,
  area: Box,
  content?: string,
  inStack?: StackPlace,
): void {
  const size = useRef<Size | null>(null);
  const measured = useRef<string | undefined>(undefined);
  const last = useRef({ anchor, area, inStack });
  last.current = { anchor, area, inStack };

  const place = (el: HTMLElement) => {
    if (!size.current || measured.current !== content) {
      size.current = { width: el.offsetWidth, height: el.offsetHeight };
      measured.current = content;
    }
    const { anchor: at, area: within, inStack: s } = last.current;
    const p = s
      ? s.stack.place(s.role, { anchor: { x: at.x, y: at.y }, size: size.current, shown: s.shown }, within)
      : placeAbove(at, size.current, within);
    el.style.left = `${p.x}px`;
    el.style.top = `${p.y}px`;
    el.style.setProperty("--tail-x", `${p.tailX}px`);
  };
  const placeRef = useRef(place);
  placeRef.current = place;

  useLayoutEffect(() => {
    if (ref.current) place(ref.current);
  });

  const stack = inStack?.stack;
  const role = inStack?.role;
  useLayoutEffect(() => {
    if (!stack || !role) return;
    return stack.join(role, () => {
      if (ref.current) placeRef.current(ref.current);
    });
  }, [stack, role, ref]);

  useEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      const now = { width: el.offsetWidth, height: el.offsetHeight };
      if (size.current && size.current.width === now.width && size.current.height === now.height) return;
      size.current = now;
      placeRef.current(el);
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
}
