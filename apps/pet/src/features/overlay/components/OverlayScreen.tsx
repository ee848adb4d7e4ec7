import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import type { OverlayShell } from "../api/overlayShell";
import { ChatPanelFrame } from "./ChatPanelFrame";
import { ContextMenu } from "./ContextMenu";
import { SignInPill } from "./SignInPill";
import { SpeechBubble } from "./SpeechBubble";
import { StatsPanelFrame } from "./StatsPanelFrame";
import { StatusBox } from "./StatusBox";
import { AboveStack } from "./usePlacedAbove";
import { usableArea } from "../model/placement";
import "./overlay.css";

export interface OverlayScreenProps {
  shell: OverlayShell;
  /** Called once with the layer the renderers draw into. */
  onLayer: (layer: HTMLDivElement) => void;
  setClickThrough: (ignore: boolean) => Promise<unknown>;
  openSettings: () => Promise<unknown>;
  statsContent?: ReactNode;
  chatContent?: ReactNode;
}

/** Everything the overlay page draws, from the shell's view state. */
export function OverlayScreen({ shell, onLayer, setClickThrough, openSettings, statsContent, chatContent }: OverlayScreenProps) {
  const { t } = useTranslation();
  const v = useStore(shell.view);
  const layerRef = useRef<HTMLDivElement>(null);
  const [aboveSprite] = useState(() => new AboveStack());

  useEffect(() => {
    if (layerRef.current) onLayer(layerRef.current);
  }, [onLayer]);

  // A release anywhere ends a press; a pointer that is lost (cancelled, the
  // window blurred, capture gone) ends the drag so the window never keeps the mouse.
  useEffect(() => {
    const up = (e: MouseEvent) => shell.onMouseUp(e);
    const lost = () => shell.onPointerLost();
    window.addEventListener("mouseup", up);
    window.addEventListener("pointercancel", lost);
    window.addEventListener("blur", lost);
    window.addEventListener("lostpointercapture", lost);
    return () => {
      window.removeEventListener("mouseup", up);
      window.removeEventListener("pointercancel", lost);
      window.removeEventListener("blur", lost);
      window.removeEventListener("lostpointercapture", lost);
    };
  }, [shell]);

  const activation = v.status === "needs-activation";
  // Re-read at every render: the window is resized to its monitor after the page starts, and the work area follows it.
  const area = usableArea({ width: window.innerWidth, height: window.innerHeight }, v.workArea);
  return (
    <div data-page="overlay" data-status={v.status} className="vlk-overlay-root">
      <div
        ref={layerRef}
        className="vlk-overlay-layer"
        data-testid="sprite-layer"
        style={{ opacity: v.opacity, display: activation ? "none" : undefined }}
        onMouseDown={(e) => shell.onSpriteMouseDown(e)}
        onContextMenu={(e) => shell.onSpriteContextMenu(e)}
      />
      {!activation && (
        <>
          <SpeechBubble bubble={v.bubble} area={area} stack={aboveSprite} />
          {v.stats.visible && (
            <StatsPanelFrame
              ref={(el) => {
                shell.elements.stats = el;
              }}
              anchor={v.stats}
              area={area}
              stack={aboveSprite}
              onHold={shell.holdStats}
              onRelease={shell.armStatsAutoHide}
            >
              {statsContent}
            </StatsPanelFrame>
          )}
          {v.chat.visible && (
            <ChatPanelFrame
              ref={(el) => {
                shell.elements.chat = el;
              }}
              anchor={v.chat}
              side={v.chat.side}
              onClose={shell.closeChatPanel}
              onPointerDown={shell.focusChatInput}
            >
              {chatContent}
            </ChatPanelFrame>
          )}
          {v.menu.visible && (
            <ContextMenu
              ref={(el) => {
                shell.elements.menu = el;
              }}
              request={v.menu}
              area={area}
              opacity={v.opacity}
              mode={v.mode}
              focusIdle={v.focusIdle}
              hasHome={v.hasHome}
              locked={v.locked}
              onAction={shell.menuAction}
              onOpacity={shell.setOpacity}
            />
          )}
        </>
      )}
      {v.status === "loading" && <StatusBox text={t("overlay.loading")} />}
      {v.status === "error" && (
        <StatusBox
          ref={(el) => {
            shell.elements.statusBox = el;
          }}
          text={t("overlay.loadError", { msg: v.loadError })}
          action={{ label: t("overlay.retry"), onClick: () => window.location.reload() }}
        />
      )}
      {activation && (
        <SignInPill signedIn={v.signedIn} readCursor={shell.readCursor} setClickThrough={setClickThrough} openSettings={openSettings} />
      )}
    </div>
  );
}
