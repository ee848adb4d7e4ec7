import { forwardRef, useCallback, useRef, type ReactNode } from "react";
import type { Box } from "../model/placement";
import type { Point } from "../model/types";
import { usePlacedAbove } from "./usePlacedAbove";

/** The stats panel's frame; a press inside holds it open until after the release. */
export const StatsPanelFrame = forwardRef<
  HTMLDivElement,
  { anchor: Point; area: Box; children?: ReactNode; onHold: () => void; onRelease: () => void }
>(function StatsPanelFrame({ anchor, area, children, onHold, onRelease }, ref) {
  const own = useRef<HTMLDivElement | null>(null);
  const setRef = useCallback(
    (el: HTMLDivElement | null) => {
      own.current = el;
      if (typeof ref === "function") ref(el);
      else if (ref) ref.current = el;
    },
    [ref],
  );
  usePlacedAbove(own, anchor, area);
  return (
    <div ref={setRef} className="vlk-stats-panel" data-testid="stats-panel" onPointerDown={onHold} onPointerUp={onRelease}>
      {children}
    </div>
  );
});
