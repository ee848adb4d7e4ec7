import { forwardRef, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { ChatSide } from "../model/layout";
import type { Point } from "../model/types";

export const ChatPanelFrame = forwardRef<
  HTMLDivElement,
  { anchor: Point; side: ChatSide; onClose: () => void; onPointerDown?: () => void; children?: ReactNode }
>(function ChatPanelFrame({ anchor, side, onClose, onPointerDown, children }, ref) {
  const { t } = useTranslation();
  return (
    <div ref={ref} className="vlk-chat-panel" data-testid="chat-panel" data-side={side} style={{ left: anchor.x, top: anchor.y }} onPointerDown={onPointerDown}>
      <div className="vlk-chat-header">
        <span>{t("panel.chatTitle")}</span>
        <button type="button" aria-label="close" onClick={onClose}>
          ×
        </button>
      </div>
      {children}
    </div>
  );
});
