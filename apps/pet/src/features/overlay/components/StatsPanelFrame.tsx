import { forwardRef, type ReactNode } from "react";
import type { Point } from "../model/types";

/** The stats panel's frame; a press inside holds it open until after the release. */
export const StatsPanelFrame = forwardRef<
  HTMLDivElement,
  { anchor: Point; children?: ReactNode; onHold: () => void; onRelease: () => void }
>(function StatsPanelFrame({ anchor, children, onHold, onRelease }, ref) {
  return (
    <div
      ref={ref}
      className="vlk-stats-panel"
      data-testid="stats-panel"
      style={{ left: anchor.x, top: anchor.y }}
      onPointerDown={onHold}
      onPointerUp={onRelease}
    >
      {children}
    </div>
  );
});
