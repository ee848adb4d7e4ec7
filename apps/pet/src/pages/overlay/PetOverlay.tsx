import { useCallback, useEffect, useState } from "react";
import { ChatPanelContent, CompanionRuntime, StatsPanelContent } from "../../features/companion";
import { OverlayScreen, OverlayShell } from "../../features/overlay";
import { useOverlaySettingListener } from "../../features/settings";
import { openSettingsWindow } from "../../shell/commands";
import { exposeBehavior } from "./behaviorTestHook";

exposeBehavior();

declare global {
  interface Window {
    /** Loads the sprite renderers on demand (end-to-end tests mount sprites with them). */
    __velkamoSprites?: () => Promise<unknown>;
  }
}

/** The overlay page: the sprite, the shell around it and the companion features. */
export default function PetOverlay() {
  useOverlaySettingListener();
  const [shell, setShell] = useState<OverlayShell | null>(null);
  const [companion, setCompanion] = useState<CompanionRuntime | null>(null);
  const [layer, setLayer] = useState<HTMLDivElement | null>(null);

  // One shell per mount: a second mount (development's double effects, a
  // remount) starts afresh and the first one's loads are disposed.
  // The companion hangs its hooks on the shell before the shell starts, so it
  // sees the first ready.
  useEffect(() => {
    const s = new OverlayShell();
    const c = new CompanionRuntime(s);
    setShell(s);
    setCompanion(c);
    return () => {
      c.dispose();
      s.dispose();
    };
  }, []);

  useEffect(() => {
    if (shell && layer) shell.start(layer);
  }, [shell, layer]);

  useEffect(() => {
    // Loaded only when asked for: the renderers (three.js above all) are large.
    window.__velkamoSprites = () => import("./spriteTestHook").then((m) => m.spriteRenderers());
  }, []);

  const onLayer = useCallback((el: HTMLDivElement) => setLayer(el), []);
  if (!shell || !companion) return <div data-page="overlay" />;
  return (
    <OverlayScreen
      shell={shell}
      onLayer={onLayer}
      setClickThrough={shell.setClickThrough}
      openSettings={openSettingsWindow}
      statsContent={<StatsPanelContent companion={companion} onChat={shell.openChatPanel} onAutoHide={shell.armStatsAutoHide} />}
      chatContent={
        <ChatPanelContent
          companion={companion}
          inputRef={(el) => {
            shell.elements.chatInput = el;
          }}
          onClose={shell.closeChatPanel}
        />
      }
    />
  );
}
