// The overlay page's engine: it chooses and loads the sprite, runs the pointer
// loop, the modes, the tray commands and the window perch, and keeps the view
// state that the page's components draw. React only renders that state.

import { createStore, type StoreApi } from "zustand/vanilla";
import {
  cacheSpriteManifest,
  fetchActiveSprite,
  fetchPetManifest,
  getSelectedPetId,
  getSelectedSpriteId,
  getToken,
  loadSpriteManifest,
} from "../../account";
import { createBrowserEnv, SpriteBehavior, type Reaction } from "../../behavior";
import { getSettings, setSettings, useSettingsStore, type SettingsState } from "../../settings";
import {
  animationFrames,
  cacheVoiceLines,
  clipFramesOf,
  createSfxPlayer,
  isVideoSprite,
  loadPetRenderer,
  parseSpriteManifest,
  type PetRenderer,
  PetWalker,
  SpriteRuntime,
  type PetManifest,
  type SfxPlayer,
  type SpriteManifest,
} from "../../sprite";
import { i18n } from "../../../lib/i18n";
import { logError, logInfo } from "../../../lib/log";
import {
  getForegroundWindowInfo,
  getMemoryUsage,
  getMousePosition,
  moveOverlayToMonitor,
  openSettingsWindow,
  setClickThrough as sendClickThrough,
  setTrayTooltip,
} from "../../../shell/commands";
import { listenTrayCommand, type TrayCommand } from "../../../shell/events";
import { getCurrentWindow } from "../../../shell/window";
import { ClickThroughSwitch } from "../model/clickThrough";
import { clampOpacity, type MenuAction } from "../model/menu";
import {
  isQuiet,
  isStill,
  normalAndNotBusy,
  togglePause,
  toggleQuiet,
  tooltipKey,
  type OverlayMode,
} from "../model/modes";
import { decidePerch, PerchFeed, PERCH_INTERVAL_MS } from "../model/perch";
import { POINTER_INTERVAL_MS, PointerGestures, type InteractionKind, type Rect } from "../model/pointer";
import { errorText, LoadGate, readFileSettings, resolveStartupSprite, type LoadStatus, type StartupSprite } from "../model/startup";
import { startTimerChain, type TimerChain } from "../model/timerChain";
import { clientToWorld, inRect, isBehavior, physicalToClient, type Point } from "../model/types";
import { QuarterHourHide } from "./overlayHide";
import { initialPanelsView, OverlayPanels, type PanelsView } from "./overlayPanels";

export type { PanelState } from "./overlayPanels";

export interface OverlayView extends PanelsView {
  status: LoadStatus;
  loadError: string;
  signedIn: boolean;
  opacity: number;
  mode: OverlayMode;
  busy: boolean;
  /** A full-screen application is in front (the desktop awareness's last answer). */
  fullscreen: boolean;
  hidden: boolean;
  hasHome: boolean;
  locked: boolean;
  focusIdle: boolean;
}

/** What the companion features add to the overlay; each is optional. */
export interface CompanionHooks {
  onReady?(): void;
  onReaction?(reaction: Reaction): void;
  recordInteraction?(kind: InteractionKind): void;
  refreshStats?(): void;
  speak?(text: string): void;
  withNickname?(text: string): string;
  feed?(kind: "water" | "snack"): void;
  toggleFocus?(): void;
  createCard?(): void;
}

type Controller = SpriteBehavior | PetWalker;
type Renderer = SpriteRuntime | PetRenderer;

const CLICK_BUBBLES = ["bubble.click.0", "bubble.click.1", "bubble.click.2", "bubble.click.3"];
const ERROR_BOX_POLL_MS = 200;

function elementRect(el: HTMLElement | null): Rect | null {
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return { x: r.left, y: r.top, width: r.width, height: r.height };
}

export class OverlayShell {
  readonly view: StoreApi<OverlayView>;
  readonly hooks: CompanionHooks = {};
  private layer: HTMLElement | null = null;
  private primary: { renderer: Renderer; controller: Controller | null } | null = null;
  private second: { renderer: SpriteRuntime; controller: SpriteBehavior | null } | null = null;
  private sfx: SfxPlayer | null = null;
  loadedSpriteId: string | null = null;
  loadedVideoManifest: SpriteManifest | null = null;
  voiceMap: Record<string, string> = {};
  nickname = "";
  private homeX: number | null = null;
  private readonly gate = new LoadGate();
  private readonly clickThrough = new ClickThroughSwitch((ignore) => sendClickThrough(ignore));
  private readonly gestures: PointerGestures;
  private readonly panels: OverlayPanels;
  private readonly quarterHide = new QuarterHourHide({
    setHidden: (hidden) => this.setPlaybackHidden(hidden),
    isHidden: () => this.view.getState().hidden,
  });
  private readonly perchFeed: PerchFeed;
  private pointerLoop: TimerChain | null = null;
  private perchLoop: TimerChain | null = null;
  private errorBoxLoop: TimerChain | null = null;
  private disposers: Array<() => void> = [];
  private disposed = false;
  elements: { menu: HTMLElement | null; stats: HTMLElement | null; chat: HTMLElement | null; statusBox: HTMLElement | null; chatInput: HTMLElement | null } = {
    menu: null,
    stats: null,
    chat: null,
    statusBox: null,
    chatInput: null,
  };

  constructor() {
    this.view = createStore<OverlayView>(() => ({
      status: "checking",
      loadError: "",
      signedIn: false,
      opacity: 1,
      ...initialPanelsView(),
      mode: "normal",
      busy: false,
      fullscreen: false,
      hidden: false,
      hasHome: false,
      locked: false,
      focusIdle: true,
    }));
    this.panels = new OverlayPanels({
      view: this.view,
      set: (partial) => this.set(partial),
      viewport: () => this.viewport(),
      spriteRect: () => this.primary?.renderer.getScreenRect() ?? null,
      refreshStats: () => this.hooks.refreshStats?.(),
      focusChatInput: () => this.focusChatInput(),
    });
    this.perchFeed = new PerchFeed(
      () => {
        const c = this.primary?.controller;
        return isBehavior(c) ? c : null;
      },
      () => this.viewport(),
    );
    this.gestures = new PointerGestures({
      now: () => performance.now(),
      random: Math.random,
      viewport: () => this.viewport(),
      renderer: () => this.primary?.renderer ?? null,
      controller: () => this.primary?.controller ?? null,
      interactionAllowed: () => useSettingsStore.getState().allowPetInteraction,
      normalAndNotBusy: () => this.isNormal(),
      homeX: () => this.homeX,
      panels: () => {
        const v = this.view.getState();
        return {
          menu: v.menu.visible ? elementRect(this.elements.menu) : null,
          stats: v.stats.visible ? elementRect(this.elements.stats) : null,
          chat: v.chat.visible ? elementRect(this.elements.chat) : null,
        };
      },
      hideMenu: () => this.hideMenu(),
      setClickThrough: (ignore) => this.clickThrough.set(ignore),
      showBubbleKey: (key) => this.showBubble(i18n.t(key)),
      recordInteraction: (kind) => this.hooks.recordInteraction?.(kind),
      openStatsPanel: () => this.openStatsPanel(),
      refreshAnchors: (rect) => this.panels.refresh(rect),
    });
  }

  private set(partial: Partial<OverlayView>): void {
    if (!this.disposed) this.view.setState(partial);
  }

  private viewport() {
    return { width: window.innerWidth, height: window.innerHeight };
  }

  isNormal(): boolean {
    return normalAndNotBusy(this.view.getState());
  }

  get controller(): Controller | null {
    return this.primary?.controller ?? null;
  }

  get renderer(): Renderer | null {
    return this.primary?.renderer ?? null;
  }

  /** The second sprite's renderer, while one stands beside the first. */
  get secondRenderer(): SpriteRuntime | null {
    return this.second?.renderer ?? null;
  }

  // ---- start-up ----

  /** Starts the page's life: the layer is where renderers put their surfaces. */
  start(layer: HTMLElement): void {
    this.layer = layer;
    // A reload may come while the window takes the mouse (a drag, the pill):
    // say what this page wants rather than trust what the window was left with.
    void this.clickThrough.set(true);
    this.applyModes();
    void this.moveToChosenMonitor().then(this.panels.refreshWorkArea);
    const onResize = () => void this.panels.refreshWorkArea();
    window.addEventListener("resize", onResize);
    this.disposers.push(() => window.removeEventListener("resize", onResize));
    this.listen(listenTrayCommand((cmd) => this.onTrayCommand(cmd)));
    this.disposers.push(useSettingsStore.subscribe((s, prev) => this.applyStore(s, prev)));
    this.quarterHide.resume();
    void this.startup();
  }

  private listen(p: Promise<() => void>): void {
    p.then((off) => (this.disposed ? off() : this.disposers.push(off))).catch(() => undefined);
  }

  private async moveToChosenMonitor(): Promise<void> {
    try {
      const app = await getSettings<Record<string, unknown>>({ withErrorDialog: false });
      const index = app?.monitorIndex;
      if (typeof index === "number" && Number.isInteger(index) && index > 0) await moveOverlayToMonitor(index);
    } catch {
      // the window stays on the monitor the native set-up chose
    }
  }

  private async startup(): Promise<void> {
    this.set({ status: "loading" });
    void getToken()
      .then((t) => this.set({ signedIn: !!t }))
      .catch(() => undefined);
    try {
      const sprite = await resolveStartupSprite<SpriteManifest | PetManifest>({
        getToken,
        getSelectedSpriteId,
        loadSpriteManifest: (id) => loadSpriteManifest(id) as Promise<{ manifest: SpriteManifest; offline: boolean }>,
        fetchActiveSprite: async () => {
          const a = await fetchActiveSprite();
          return a ? { id: String(a.id), manifest: a.manifest as SpriteManifest } : null;
        },
        cacheSpriteManifest: (id, m) => cacheSpriteManifest(id, m as SpriteManifest),
        getSelectedPetId,
        fetchPetManifest: (id) => fetchPetManifest(id) as Promise<PetManifest>,
      });
      if (this.disposed) return;
      if (!sprite) {
        this.set({ status: "needs-activation" });
        return;
      }
      await this.loadSprite(sprite);
    } catch (e) {
      if (this.disposed) return;
      const msg = errorText(e, "");
      void logError(`manifest load failed: ${msg || String(e)}`);
      this.set({ loadError: msg || "load failed", status: "needs-activation" });
    }
  }

  private disposeLoaded(): void {
    this.stopPointerLoop();
    this.primary?.controller?.dispose();
    this.primary?.renderer.dispose();
    this.second?.controller?.dispose();
    this.second?.renderer.dispose();
    this.primary = null;
    this.second = null;
    this.sfx?.dispose();
    this.sfx = null;
  }

  /** Builds the renderer and controller for a sprite; a newer load or the page's end overtakes it. */
  async loadSprite(sprite: StartupSprite<SpriteManifest | PetManifest>): Promise<void> {
    const layer = this.layer;
    if (!layer) return;
    const current = this.gate.next();
    this.disposeLoaded();
    this.loadedSpriteId = sprite.id;
    const store = useSettingsStore.getState();
    const fail = (e: unknown, fallback: string) => {
      if (!current()) return;
      this.set({ loadError: errorText(e, fallback), status: "error" });
      this.startErrorBoxPoll();
    };
    const onError = (e: unknown) => fail(e, "load failed");
    // Checked before use: numbers in range, sounds and voice lines only from addresses that may be fetched.
    const manifest = isVideoSprite(sprite.manifest) ? parseSpriteManifest(sprite.manifest) : sprite.manifest;

    if (isVideoSprite(manifest)) {
      this.loadedVideoManifest = manifest;
      const sfx = createSfxPlayer();
      sfx.configure(manifest);
      sfx.setVolume(store.sfxVolume);
      this.sfx = sfx;
      const runtime = new SpriteRuntime(layer, {
        userScale: store.petScale,
        onReady: () => void logInfo("sprite runtime ready"),
        onError,
        onActionChange: (key) => sfx.onAction(key),
        onPlaybackCheck: (now) => sfx.checkLoop(now),
      });
      this.primary = { renderer: runtime, controller: null };
      if (!(await this.loadCurrent(runtime, () => runtime.load(manifest), current, (e) => fail(e, "sprite load failed")))) {
        if (!current()) sfx.dispose();
        return;
      }
      this.voiceMap = { ...(manifest.voice ?? {}) };
      if (Object.keys(this.voiceMap).length > 0) {
        const id = sprite.id;
        void cacheVoiceLines(this.voiceMap, id)
          .then((local) => {
            if (current() && this.loadedSpriteId === id) this.voiceMap = local;
          })
          .catch(() => undefined);
      }
      const file = readFileSettings(await getSettings({ withErrorDialog: false }).catch(() => null));
      if (!current()) return;
      this.homeX = file.homeX;
      if (file.opacity !== null) this.set({ opacity: file.opacity });
      this.nickname = file.nickname;
      this.set({ hasHome: file.homeX !== null, locked: file.locked });
      const behavior = new SpriteBehavior(
        runtime,
        manifest,
        {
          interactive: store.allowPetInteraction,
          roaming: store.allowRoaming,
          followMouse: store.followMouse,
          mouseGaze: store.followMouseGaze,
          reminders: store.allowReminders,
          homeX: file.homeX,
          locked: file.locked,
          onReaction: (r) => this.onReaction(r),
        },
        createBrowserEnv({ memoryUsage: () => getMemoryUsage() }, clipFramesOf(runtime)),
      );
      this.primary.controller = behavior;
      behavior.setPersonality(store.personality);
      behavior.start();
      if (file.secondSpriteId && file.secondSpriteId !== sprite.id) await this.loadSecond(file.secondSpriteId, current);
      if (!current()) return;
      this.becomeReady();
      return;
    }

    let PetRendererClass: typeof PetRenderer;
    try {
      PetRendererClass = await loadPetRenderer();
    } catch (e) {
      fail(e, "GLB load failed");
      return;
    }
    if (!current()) return;
    const pet = new PetRendererClass(layer, {
      userScale: store.petScale,
      onReady: () => void logInfo("pet renderer ready"),
      onError,
    });
    this.primary = { renderer: pet, controller: null };
    if (!(await this.loadCurrent(pet, () => pet.load(manifest as PetManifest), current, (e) => fail(e, "GLB load failed"))))
      return;
    const walker = new PetWalker(pet, { interactive: store.allowPetInteraction }, animationFrames);
    this.primary.controller = walker;
    walker.start();
    this.becomeReady();
  }

  /**
   * Waits for a renderer's load; true when this load is still the newest. A
   * failure of the newest load is reported; an overtaken load disposes its renderer.
   */
  private async loadCurrent(
    renderer: { dispose(): void },
    load: () => Promise<void>,
    current: () => boolean,
    fail: (e: unknown) => void,
  ): Promise<boolean> {
    try {
      await load();
    } catch (e) {
      if (current()) fail(e);
      else renderer.dispose();
      return false;
    }
    if (current()) return true;
    renderer.dispose();
    return false;
  }

  private async loadSecond(id: string, current: () => boolean): Promise<void> {
    const layer = this.layer;
    if (!layer) return;
    let runtime: SpriteRuntime | null = null;
    try {
      const { manifest: raw } = await loadSpriteManifest(id);
      if (!current() || !isVideoSprite(raw)) return;
      const manifest = parseSpriteManifest(raw);
      const store = useSettingsStore.getState();
      runtime = new SpriteRuntime(layer, { userScale: store.petScale });
      await runtime.load(manifest);
      if (!current()) {
        runtime.dispose();
        return;
      }
      const behavior = new SpriteBehavior(
        runtime,
        manifest,
        { interactive: false, roaming: true, followMouse: false, mouseGaze: false, reminders: false },
        createBrowserEnv({ memoryUsage: () => getMemoryUsage() }, clipFramesOf(runtime)),
      );
      behavior.setPersonality(store.personality);
      behavior.start();
      this.second = { renderer: runtime, controller: behavior };
    } catch {
      runtime?.dispose();
    }
  }

  private becomeReady(): void {
    this.set({ status: "ready" });
    // A hide carried over from before a reload: the clips stay still until it ends.
    this.applyModes();
    this.hooks.onReady?.();
  }

  // ---- store and modes ----

  private applyStore(s: SettingsState, prev: SettingsState): void {
    const c = this.primary?.controller;
    const behavior = isBehavior(c) ? (c as SpriteBehavior) : null;
    if (s.petScale !== prev.petScale) {
      this.primary?.renderer.setUserScale(s.petScale);
      this.second?.renderer.setUserScale(s.petScale);
    }
    if (s.personality !== prev.personality) {
      behavior?.setPersonality(s.personality);
      this.second?.controller?.setPersonality(s.personality);
    }
    if (s.allowPetInteraction !== prev.allowPetInteraction) {
      c?.setInteractive(s.allowPetInteraction);
      if (this.pointerLoop) this.startPointerLoop();
    }
    if (s.allowRoaming !== prev.allowRoaming) behavior?.setRoaming(s.allowRoaming);
    if (s.followMouse !== prev.followMouse) behavior?.setFollowMouse(s.followMouse);
    if (s.followMouseGaze !== prev.followMouseGaze) behavior?.setMouseGaze(s.followMouseGaze);
    if (s.allowReminders !== prev.allowReminders) behavior?.setReminders(s.allowReminders);
    if (s.sfxVolume !== prev.sfxVolume) this.sfx?.setVolume(s.sfxVolume);
    if (s.windowPerch !== prev.windowPerch) this.syncPerchFeed();
  }

  private applyModes(): void {
    const v = this.view.getState();
    const quiet = isQuiet(v);
    const still = isStill(v);
    for (const c of [this.primary?.controller, this.second?.controller]) {
      if (isBehavior(c)) {
        c.setQuiet(quiet);
        c.setPaused(still);
      } else if (c && c.isPaused() !== still) {
        c.setPaused(still);
      }
    }
    // A still sprite decodes no clip and a still pet draws no frame: each
    // frame of a playing one costs the web view a composite of the whole window.
    for (const r of [this.primary?.renderer, this.second?.renderer]) {
      if (r && r.playbackPaused !== still) {
        if (still) r.pausePlayback();
        else r.resumePlayback();
      }
    }
    this.sfx?.setHeld(still);
    this.syncPointerLoop();
    this.syncPerchFeed();
    void setTrayTooltip(i18n.t(tooltipKey(v))).catch(() => undefined);
  }

  setMode(mode: OverlayMode): void {
    this.set({ mode });
    this.applyModes();
  }

  /** Written by the desktop awareness: a full-screen or meeting application is in front. */
  setBusy(busy: boolean): void {
    if (this.view.getState().busy === busy) return;
    this.set({ busy });
    this.applyModes();
  }

  /** Written by the desktop awareness: the sprite holds still behind a full-screen application. */
  setFullscreen(fullscreen: boolean): void {
    if (this.view.getState().fullscreen === fullscreen) return;
    this.set({ fullscreen });
    this.applyModes();
  }

  private setPlaybackHidden(hidden: boolean): void {
    this.set({ hidden });
    this.applyModes();
  }

  hideFor15Min(): void {
    this.hideMenu();
    this.quarterHide.start();
  }

  private onTrayCommand(cmd: TrayCommand): void {
    const mode = this.view.getState().mode;
    // The tray shows the window before it sends any command but "hide15":
    // a sprite hidden by the page itself must come back with it.
    if (cmd !== "hide15") this.quarterHide.shownElsewhere();
    switch (cmd) {
      case "show":
        this.setMode("normal");
        return;
      case "toggle_pause":
        this.setMode(togglePause(mode));
        return;
      case "toggle_quiet":
        this.setMode(toggleQuiet(mode));
        return;
      case "hide15":
        this.hideFor15Min();
        return;
      case "recall": {
        const c = this.primary?.controller;
        if (!isBehavior(c)) return;
        void this.readCursor()
          .then((p) => {
            if (p) c.recallTo(clientToWorld(p, this.viewport()).x);
          })
          .catch(() => undefined);
        return;
      }
      case "go_home": {
        const c = this.primary?.controller;
        if (isBehavior(c)) c.goHome();
      }
    }
  }

  // ---- pointer ----

  /**
   * The page's one way to tell the window whether to let the mouse through
   * (the pointer loop, the error box and the sign-in pill): sent only when the
   * wish changes, as each send makes the window manager redo the window's shape.
   */
  setClickThrough = (ignore: boolean): Promise<void> => this.clickThrough.set(ignore);

  /**
   * The overlay window takes the keyboard only for typing: a click on the
   * sprite leaves it with the window the user works in, so the chat asks.
   */
  focusChatInput = (): void => {
    void getCurrentWindow()
      .setFocus()
      .catch(() => undefined);
    this.elements.chatInput?.focus();
  };

  readCursor = async (): Promise<Point | null> => {
    const p = await getMousePosition();
    return p ? physicalToClient(p, window.devicePixelRatio) : null;
  };

  /**
   * The pointer loop runs while the sprite can be reached: not while the
   * window is hidden, nor while a full-screen application covers it. Stopped,
   * the window lets the mouse through, so nothing it covers is blocked.
   */
  private syncPointerLoop(): void {
    const v = this.view.getState();
    const wanted = v.status === "ready" && !v.hidden && !v.fullscreen && !this.disposed;
    if (wanted && !this.pointerLoop) this.startPointerLoop();
    else if (!wanted && this.pointerLoop) {
      this.stopPointerLoop();
      void this.clickThrough.set(true);
    }
  }

  private startPointerLoop(): void {
    this.stopPointerLoop();
    this.gestures.resetRun();
    this.pointerLoop = startTimerChain(async () => {
      const cursor = await this.readCursor().catch(() => null);
      await this.gestures.tick(cursor);
    }, POINTER_INTERVAL_MS);
  }

  private stopPointerLoop(): void {
    if (!this.pointerLoop) return;
    this.pointerLoop.stop();
    this.pointerLoop = null;
    this.gestures.cancel();
  }

  onSpriteMouseDown = (e: { clientX: number; clientY: number; button: number }) => {
    if (!this.pointerLoop) return;
    const rect = this.primary?.renderer.getScreenRect();
    if (!rect || !inRect({ x: e.clientX, y: e.clientY }, rect)) return;
    this.gestures.press({ x: e.clientX, y: e.clientY });
  };

  onMouseUp = (e?: { timeStamp: number }) => this.gestures.release(e?.timeStamp);

  /** The pointer is gone mid-press (cancelled, window blurred, capture lost): end the drag. */
  onPointerLost = () => this.gestures.cancel();

  onSpriteContextMenu = (e: { clientX: number; clientY: number; preventDefault(): void }) => {
    e.preventDefault();
    if (!this.pointerLoop || !useSettingsStore.getState().allowPetInteraction) return;
    const rect = this.primary?.renderer.getScreenRect();
    if (!rect || !inRect({ x: e.clientX, y: e.clientY }, rect)) return;
    this.panels.openMenu({ x: e.clientX, y: e.clientY });
  };

  // ---- the error box takes the mouse so its Retry button can be pressed ----

  private startErrorBoxPoll(): void {
    this.errorBoxLoop?.stop();
    this.errorBoxLoop = startTimerChain(async () => {
      const cursor = await this.readCursor();
      const box = elementRect(this.elements.statusBox);
      await this.clickThrough.set(!(cursor && box && inRect(cursor, box)));
    }, ERROR_BOX_POLL_MS);
  }

  // ---- bubble, panels and menu ----

  showBubble(text: string, ms = 5000, speak = true): void {
    const line = this.hooks.withNickname ? this.hooks.withNickname(text) : text;
    this.panels.showBubble(line, ms);
    if (speak && this.isNormal()) this.hooks.speak?.(line);
  }

  /** Shows a line without reading it aloud and without the nickname (the chatter does its own). */
  showBubbleRaw(text: string, ms: number): void {
    this.panels.showBubble(text, ms);
  }

  playReaction(names: string[]): void {
    const c = this.primary?.controller;
    if (isBehavior(c)) c.playAdhoc(names);
  }

  private onReaction(r: Reaction): void {
    this.hooks.onReaction?.(r);
    if (r.trigger === "click" && this.isNormal()) {
      const key = CLICK_BUBBLES[Math.floor(Math.random() * CLICK_BUBBLES.length)];
      this.showBubble(i18n.t(key), 4000, false);
    }
  }

  openStatsPanel(): void {
    this.panels.openStatsPanel();
  }

  armStatsAutoHide = () => this.panels.armStatsAutoHide();

  holdStats = () => this.panels.holdStats();

  hideStats(): void {
    this.panels.hideStats();
  }

  hideMenu(): void {
    this.panels.hideMenu();
  }

  openChatPanel = () => this.panels.openChatPanel();

  closeChatPanel = () => this.panels.closeChatPanel();

  setOpacity = (value: number) => {
    const o = clampOpacity(value);
    if (o === null) return;
    this.set({ opacity: o });
    setSettings({ setKey: "petOpacity", newValue: o });
  };

  menuAction = (action: MenuAction, closes: boolean) => {
    const v = this.view.getState();
    const c = this.primary?.controller;
    switch (action) {
      case "togglePause":
        this.setMode(togglePause(v.mode));
        break;
      case "toggleQuiet":
        this.setMode(toggleQuiet(v.mode));
        break;
      case "hide15":
        this.hideFor15Min();
        return;
      case "toggleFocus":
        this.hooks.toggleFocus?.();
        break;
      case "feedWater":
      case "feedSnack":
        this.hideMenu();
        this.hooks.feed?.(action === "feedWater" ? "water" : "snack");
        return;
      case "chat":
        this.openChatPanel();
        return;
      case "goHome":
        if (isBehavior(c)) c.goHome();
        break;
      case "setHome": {
        const r = this.primary?.renderer;
        if (isBehavior(c) && r) {
          this.homeX = r.worldX;
          c.setHomeX(this.homeX);
          this.set({ hasHome: true });
          setSettings({ setKey: "homeX", newValue: this.homeX });
        }
        break;
      }
      case "toggleLock": {
        const locked = !v.locked;
        this.set({ locked });
        if (c instanceof SpriteBehavior) c.setLocked(locked);
        setSettings({ setKey: "lockPosition", newValue: locked });
        break;
      }
      case "shareCard":
        this.hideMenu();
        this.hooks.createCard?.();
        return;
      case "switchSprite":
        void openSettingsWindow().catch(() => undefined);
        break;
    }
    if (closes) this.hideMenu();
  };

  // ---- window perch ----

  private syncPerchFeed(): void {
    const v = this.view.getState();
    const wanted = useSettingsStore.getState().windowPerch && v.status === "ready" && !this.disposed;
    // A still sprite keeps its perch without polling for it; the feed picks up again when it moves.
    const on = wanted && !isStill(v);
    if (on && !this.perchLoop) {
      this.perchLoop = startTimerChain(async () => {
        const info = await getForegroundWindowInfo();
        this.perchFeed.apply(decidePerch(info, window.devicePixelRatio, this.viewport()));
      }, PERCH_INTERVAL_MS);
    } else if (!on && this.perchLoop) {
      this.perchLoop.stop();
      this.perchLoop = null;
      const c = this.primary?.controller;
      if (!wanted && isBehavior(c)) c.setPerch(null);
    }
  }

  // ---- clean-up ----

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.gate.dispose();
    this.perchLoop?.stop();
    this.errorBoxLoop?.stop();
    this.disposeLoaded();
    this.panels.dispose();
    this.quarterHide.dispose();
    for (const off of this.disposers.splice(0)) off();
  }
}
