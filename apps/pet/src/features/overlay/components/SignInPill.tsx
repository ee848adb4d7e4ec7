import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent } from "react";
import { useTranslation } from "react-i18next";
import { clampPillPosition, dragStarted, parsePillPosition, PILL_POLL_MS, PILL_POS_KEY } from "../model/pill";
import { startTimerChain } from "../model/timerChain";
import { inRect, type Point } from "../model/types";

export interface SignInPillProps {
  signedIn: boolean;
  /** The cursor in client CSS pixels, or null. */
  readCursor: () => Promise<Point | null>;
  setClickThrough: (ignore: boolean) => Promise<unknown>;
  openSettings: () => Promise<unknown>;
}

function viewport() {
  return { width: window.innerWidth, height: window.innerHeight };
}

function savedPosition(): Point | null {
  try {
    return parsePillPosition(localStorage.getItem(PILL_POS_KEY));
  } catch {
    return null;
  }
}

interface Drag {
  startX: number;
  startY: number;
  left: number;
  top: number;
  moved: boolean;
}

/**
 * The button shown instead of a sprite. The window lets the mouse through, so
 * the pill polls the cursor and takes the mouse only while it is over itself.
 */
export function SignInPill({ signedIn, readCursor, setClickThrough, openSettings }: SignInPillProps) {
  const { t } = useTranslation();
  const ref = useRef<HTMLButtonElement>(null);
  const drag = useRef<Drag | null>(null);
  const suppressClick = useRef(false);
  const [hover, setHover] = useState(false);
  const size = () => {
    const r = ref.current?.getBoundingClientRect();
    return r ? { width: r.width, height: r.height } : null;
  };
  const [position, setPosition] = useState<Point | null>(savedPosition);

  // A position saved on a larger monitor is brought back into view with the
  // pill's own size, before the pill is first painted.
  useLayoutEffect(() => {
    setPosition((p) => {
      if (!p) return p;
      const q = clampPillPosition(p, viewport(), size());
      return q.x === p.x && q.y === p.y ? p : q;
    });
  }, []);

  useEffect(() => {
    const onResize = () => setPosition((p) => (p ? clampPillPosition(p, viewport(), size()) : p));
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  useEffect(() => {
    const chain = startTimerChain(async () => {
      const cursor = await readCursor();
      const rect = ref.current?.getBoundingClientRect();
      const over = drag.current !== null || (!!cursor && !!rect && inRect(cursor, { x: rect.left, y: rect.top, width: rect.width, height: rect.height }));
      setHover(over);
      await setClickThrough(!over);
    }, PILL_POLL_MS);
    return () => {
      chain.stop();
      void setClickThrough(true).catch(() => undefined);
    };
  }, [readCursor, setClickThrough]);

  const onPointerDown = (e: PointerEvent<HTMLButtonElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    drag.current = { startX: e.clientX, startY: e.clientY, left: r.left, top: r.top, moved: false };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: PointerEvent<HTMLButtonElement>) => {
    const d = drag.current;
    if (!d) return;
    const dx = e.clientX - d.startX;
    const dy = e.clientY - d.startY;
    if (!d.moved && !dragStarted(dx, dy)) return;
    d.moved = true;
    setPosition(clampPillPosition({ x: d.left + dx, y: d.top + dy }, viewport(), size()));
  };
  const endDrag = (save: boolean) => {
    const d = drag.current;
    drag.current = null;
    if (!d?.moved) return;
    suppressClick.current = save;
    if (!save) return;
    setPosition((p) => {
      if (p) {
        try {
          localStorage.setItem(PILL_POS_KEY, JSON.stringify({ x: p.x, y: p.y }));
        } catch {
          // a position that cannot be saved is simply not remembered
        }
      }
      return p;
    });
  };
  const onClick = () => {
    if (suppressClick.current) {
      suppressClick.current = false;
      return;
    }
    void setClickThrough(true).catch(() => undefined);
    void openSettings().catch(() => undefined);
  };

  const place = position ? { left: position.x, top: position.y } : { right: 30, bottom: 96 };
  return (
    <button
      ref={ref}
      type="button"
      className="vlk-pill"
      data-testid="sign-in-pill"
      data-hover={hover ? "true" : "false"}
      style={place}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={() => endDrag(true)}
      onPointerCancel={() => endDrag(false)}
      onLostPointerCapture={() => {
        if (drag.current) endDrag(true);
      }}
      onClick={onClick}
    >
      {t(signedIn ? "overlay.pillPick" : "overlay.pillLogin")}
    </button>
  );
}
