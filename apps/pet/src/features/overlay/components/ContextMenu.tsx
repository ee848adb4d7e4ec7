import { forwardRef, useLayoutEffect } from "react";
import { useTranslation } from "react-i18next";
import { menuRows, OPACITY_MAX, OPACITY_MIN, type MenuAction, type MenuState } from "../model/menu";
import { placeMenu, type Box } from "../model/placement";
import type { Point } from "../model/types";
import { MenuItem } from "./MenuItem";
import { MenuSeparator } from "./MenuSeparator";
import { useOwnRef } from "./useOwnRef";

interface Props extends MenuState {
  /** The client point of the request that opened the menu. */
  request: Point;
  /** Where on the monitor the menu may lie (client CSS pixels). */
  area: Box;
  opacity: number;
  onAction: (action: MenuAction, closes: boolean) => void;
  onOpacity: (value: number) => void;
}

export const ContextMenu = forwardRef<HTMLDivElement, Props>(function ContextMenu(
  { request, area, opacity, onAction, onOpacity, ...state },
  ref,
) {
  const { t } = useTranslation();
  const rows = menuRows(state);
  const [own, setRef] = useOwnRef(ref);
  const shape = rows.map((r) => r.kind).join();

  // Placed from its drawn size before the first paint, so it never shows
  // where it would not fit; the position is written here, not rendered.
  useLayoutEffect(() => {
    const el = own.current;
    if (!el) return;
    el.style.maxHeight = "";
    const p = placeMenu(request, { width: el.offsetWidth, height: el.offsetHeight }, area);
    el.style.left = `${p.x}px`;
    el.style.top = `${p.y}px`;
    el.style.maxHeight = p.maxHeight === null ? "" : `${p.maxHeight}px`;
    el.style.visibility = "visible";
  }, [request.x, request.y, area.x, area.y, area.width, area.height, shape, t]);

  return (
    <div ref={setRef} className="vlk-menu" data-testid="context-menu">
      {rows.map((row, i) => {
        if (row.kind === "separator") return <MenuSeparator key={i} />;
        if (row.kind === "opacity")
          return (
            <div key={i} className="vlk-menu-opacity">
              <label htmlFor="vlk-opacity">{`${t("menu.opacity")} · ${Math.round(opacity * 100)}%`}</label>
              <input
                id="vlk-opacity"
                type="range"
                min={OPACITY_MIN}
                max={OPACITY_MAX}
                step={0.05}
                value={opacity}
                onChange={(e) => onOpacity(Number(e.currentTarget.value))}
              />
            </div>
          );
        return (
          <MenuItem
            key={i}
            id={row.action}
            label={t(row.key)}
            disabled={row.disabled}
            onClick={() => onAction(row.action, row.closes)}
          />
        );
      })}
    </div>
  );
});
