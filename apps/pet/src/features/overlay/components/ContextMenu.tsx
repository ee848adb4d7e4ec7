import { forwardRef } from "react";
import { useTranslation } from "react-i18next";
import { menuRows, OPACITY_MAX, OPACITY_MIN, type MenuAction, type MenuState } from "../model/menu";
import type { Point } from "../model/types";
import { MenuItem } from "./MenuItem";
import { MenuSeparator } from "./MenuSeparator";

interface Props extends MenuState {
  position: Point;
  opacity: number;
  onAction: (action: MenuAction, closes: boolean) => void;
  onOpacity: (value: number) => void;
}

export const ContextMenu = forwardRef<HTMLDivElement, Props>(function ContextMenu(
  { position, opacity, onAction, onOpacity, ...state },
  ref,
) {
  const { t } = useTranslation();
  return (
    <div ref={ref} className="vlk-menu" data-testid="context-menu" style={{ left: position.x, top: position.y }}>
      {menuRows(state).map((row, i) => {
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
