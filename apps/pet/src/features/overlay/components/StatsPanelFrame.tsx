import { forwardRef, type ReactNode } from "react";
import type { Box } from "../model/placement";
import type { Point } from "../model/types";
import { useOwnRef } from "./useOwnRef";
import { usePlacedAbove, type AboveStack } from "./usePlacedAbove";

/** The stats panel's frame; a press inside holds it open until after the release. */
export const StatsPanelFrame = forwardRef<
  HTMLDivElement,
  { anchor: Point; area: Box; stack?: AboveStack; children?: ReactNode; onHold: () => void; onRelease: () => void }
>(function StatsPanelFrame({ anchor, area, stack, children, onHold, onRelease }, ref) {
  const [own, setRef] = useOwnRef(ref);
  usePlacedAbove(own, anchor, area, undefined, stack && { stack, role: "panel", shown: true });
  return (
    <div ref={setRef} className="vlk-stats-panel" data-testid="stats-panel" onPointerDown={onHold} onPointerUp={onRelease}>
      {children}
    </div>
  );
});
