import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import { placeAbove, type Box } from "../model/placement";
import type { Point } from "../model/types";

/**
 * Puts the element over its anchor (its bottom centre there) and inside the
 * area, with its tail (the CSS variable --tail-x) under the anchor. The size
 * is measured from the drawn element when `content` changes and whenever the
 * element's size does (figures that arrive), not on every move of the anchor.
 */
export function usePlacedAbove(ref: RefObject<HTMLElement | null>, anchor: Point, area: Box, content?: string): void {
  const size = useRef<{ width: number; height: number } | null>(null);
  const measured = useRef<string | undefined>(undefined);
  const last = useRef({ anchor, area });
  last.current = { anchor, area };

  const place = (el: HTMLElement) => {
    if (!size.current || measured.current !== content) {
      size.current = { width: el.offsetWidth, height: el.offsetHeight };
      measured.current = content;
    }
    const p = placeAbove(last.current.anchor, size.current, last.current.area);
    el.style.left = `${p.x}px`;
    el.style.top = `${p.y}px`;
    el.style.setProperty("--tail-x", `${p.tailX}px`);
  };

  useLayoutEffect(() => {
    if (ref.current) place(ref.current);
  });

  useEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      const now = { width: el.offsetWidth, height: el.offsetHeight };
      if (size.current && size.current.width === now.width && size.current.height === now.height) return;
      size.current = now;
      place(el);
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
}
