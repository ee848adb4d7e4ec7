// What the overlay shows around the sprite: the speech bubble, the stats and
// chat panels and the context menu. It keeps their view state, follows the
// sprite with them and knows the part of the monitor they may use (its work
// area), which the components place themselves in from their drawn size.

import type { StoreApi } from "zustand/vanilla";
import { getCurrentWindow } from "../../../shell/window";
import { Bubble, type BubbleState } from "../model/bubble";
import { anchorMoved, bubbleAnchor, chatAnchor, statsAnchor, type ChatSide } from "../model/layout";
import { workAreaInClient, type Box, type MonitorArea } from "../model/placement";
import { SingleTimer } from "../model/timerChain";
import type { Point, ScreenRect, Viewport } from "../model/types";

export interface PanelState {
  visible: boolean;
  x: number;
  y: number;
}

/** The part of the overlay the panels share with the rest of its view. */
export interface PanelsView {
  bubble: BubbleState;
  /** The menu and the client position of the request that opened it. */
  menu: PanelState;
  stats: PanelState;
  chat: PanelState & { side: ChatSide };
  /** The monitor's work area in client CSS pixels; none until it is known. */
  workArea: Box | null;
}

export const initialPanelsView = (): PanelsView => ({
  bubble: { text: "", x: 0, y: 0, visible: false },
  menu: { visible: false, x: 0, y: 0 },
  stats: { visible: false, x: 0, y: 0 },
  chat: { visible: false, x: 0, y: 0, side: "right" },
  workArea: null,
});

export interface PanelsHost {
  view: StoreApi<PanelsView>;
  /** Changes the view unless the page has gone. */
  set(partial: Partial<PanelsView>): void;
  viewport(): Viewport;
  spriteRect(): ScreenRect | null;
  refreshStats(): void;
  focusChatInput(): void;
}

const STATS_HIDE_MS = 5000;
const CHAT_FOCUS_MS = 80;

export class OverlayPanels {
  private readonly bubble: Bubble;
  private readonly statsTimer = new SingleTimer();
  private anchors = { stats: { x: 0, y: 0 }, chat: { x: 0, y: 0 } };
  private workAreaAsked = 0;

  constructor(private readonly host: PanelsHost) {
    this.bubble = new Bubble((bubble) => host.set({ bubble }));
  }

  private get state(): PanelsView {
    return this.host.view.getState();
  }

  /**
   * Asks the window's monitor for its work area (the part that panels and
   * docks leave free). Asked when the page starts and again at each menu, so
   * a panel that came or went since is heeded; the last answer is used until
   * the new one arrives, and the whole window when none came.
   */
  refreshWorkArea = async (): Promise<void> => {
    const asked = ++this.workAreaAsked;
    try {
      const win = getCurrentWindow();
      const [monitor, origin] = await Promise.all([win.currentMonitor(), win.innerPosition()]);
      if (asked !== this.workAreaAsked || !isMonitorArea(monitor)) return;
      const area = workAreaInClient(monitor, origin, window.devicePixelRatio);
      const old = this.state.workArea;
      if (!old || anchorMoved(old, area) || anchorMoved({ x: old.width, y: old.height }, { x: area.width, y: area.height }))
        this.host.set({ workArea: area });
    } catch {
      // the window stands for the monitor
    }
  };

  // ---- bubble ----

  showBubble(text: string, ms: number): void {
    this.bubble.show(text, ms);
  }

  // ---- anchors ----

  refresh(rect: ScreenRect): void {
    this.bubble.anchor(bubbleAnchor(rect));
    const v = this.state;
    if (v.stats.visible) {
      const a = statsAnchor(rect);
      if (anchorMoved(this.anchors.stats, a)) {
        this.anchors.stats = a;
        this.host.set({ stats: { visible: true, ...a } });
      }
    }
    if (v.chat.visible) {
      const a = chatAnchor(rect, this.host.viewport());
      if (anchorMoved(this.anchors.chat, a) || a.side !== v.chat.side) {
        this.anchors.chat = a;
        this.host.set({ chat: { visible: true, ...a } });
      }
    }
  }

  // ---- menu ----

  /** Opens the menu for a request at this client point; the menu places itself from its drawn size. */
  openMenu(request: Point): void {
    this.hideStats();
    this.host.set({ menu: { visible: true, x: request.x, y: request.y } });
    void this.refreshWorkArea();
  }

  hideMenu(): void {
    const menu = this.state.menu;
    if (menu.visible) this.host.set({ menu: { ...menu, visible: false } });
  }

  // ---- stats panel ----

  openStatsPanel(): void {
    const rect = this.host.spriteRect();
    const a = rect ? statsAnchor(rect) : this.state.stats;
    this.anchors.stats = { x: a.x, y: a.y };
    this.host.set({ stats: { visible: true, x: a.x, y: a.y } });
    this.host.refreshStats();
    this.armStatsAutoHide();
  }

  armStatsAutoHide = () => this.statsTimer.arm(STATS_HIDE_MS, () => this.hideStats());

  holdStats = () => this.statsTimer.cancel();

  hideStats(): void {
    this.statsTimer.cancel();
    const stats = this.state.stats;
    if (stats.visible) this.host.set({ stats: { ...stats, visible: false } });
  }

  // ---- chat panel ----

  openChatPanel = () => {
    this.hideStats();
    this.hideMenu();
    const rect = this.host.spriteRect();
    const a = rect ? chatAnchor(rect, this.host.viewport()) : { ...this.state.chat };
    this.anchors.chat = { x: a.x, y: a.y };
    this.host.set({ chat: { visible: true, x: a.x, y: a.y, side: a.side } });
    window.setTimeout(() => this.host.focusChatInput(), CHAT_FOCUS_MS);
  };

  closeChatPanel = () => this.host.set({ chat: { ...this.state.chat, visible: false } });

  dispose(): void {
    this.bubble.dispose();
    this.statsTimer.cancel();
  }
}

function isMonitorArea(m: unknown): m is MonitorArea {
  const wa = (m as { workArea?: { position?: Record<string, unknown>; size?: Record<string, unknown> } } | null)?.workArea;
  const n = (v: unknown) => typeof v === "number" && Number.isFinite(v);
  return !!wa && n(wa.position?.x) && n(wa.position?.y) && n(wa.size?.width) && n(wa.size?.height);
}
