// The companion features of the overlay page: statistics, chatter and voice,
// desktop awareness, the calendar and clock moments, focus, feeding, chat and
// the card. Everything timed starts when the sprite is ready and stops when it
// is no longer; the rules live in model/, this file only connects them to the
// overlay, the service and the native side.

import { createStore, type StoreApi } from "zustand/vanilla";
import type { OverlayShell } from "../../overlay";
import { getSettings, useSettingsStore } from "../../settings";
import {
  cachedFilePath,
  localBlobUrl,
  sanitizeCacheName,
  SPRITE_CACHE_DIR,
  spriteCacheNamespace,
  SpriteRuntime,
  type SpriteManifest,
} from "../../sprite";
import { i18n } from "../../../lib/i18n";
import { normalizeLanguage } from "../../../lib/language";
import { getBatteryStatus, getSystemSignals, isForegroundFullscreen } from "../../../shell/commands";
import { cardDate, type CardTexts } from "../model/card";
import { chatClientTime } from "../model/care";
import { createCare } from "../model/careActions";
import { CHATTER_SHOW_MS, startChatter } from "../model/chatter";
import { clamp01, pickLocalBubbleLine, usableServiceLine, voiceCategory, withNickname, type Lang } from "../model/lines";
import { readyAnnouncements, type Gate, type Moment, type MomentSettings } from "../model/moments";
import { startMoments } from "../model/momentsRunner";
import type { Stop, Timers } from "../model/schedule";
import { companionLevel, feedKey, localDayString, readFeedCount, statsSnapshot, type CompanionEvent, type StatsSnapshot } from "../model/stats";
import { startWatch } from "../model/watch";
import { writeCompanionCard } from "./cardFile";
import { loadCompanionStats, recordDailyOpen, recordInteraction } from "./companionStore";
import { fetchBubbleLine, fetchWeather, postChat } from "./service";
import { speak } from "./speech";

/** The short address drawn on the card: the companion service's site. */
export const CARD_SITE = "velkamo.app";

const browserTimers: Timers = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
};

export interface CompanionView {
  /** The stats panel's figures; null until the first refresh. */
  snapshot: StatsSnapshot | null;
  chatPending: boolean;
}

function keyStore() {
  return {
    getItem: (k: string) => {
      try {
        return localStorage.getItem(k);
      } catch {
        return null;
      }
    },
    setItem: (k: string, v: string) => {
      try {
        localStorage.setItem(k, v);
      } catch {
        // a full or missing storage only loses the once-a-day bookkeeping
      }
    },
  };
}

const lang = (): Lang => normalizeLanguage(i18n.language);

export class CompanionRuntime {
  readonly view: StoreApi<CompanionView> = createStore<CompanionView>(() => ({ snapshot: null, chatPending: false }));
  private readonly store = keyStore();
  private readonly care;
  private running: Stop[] = [];
  private announcements: unknown[] = [];
  private level = 1;
  private dayCount = 0;
  private nickname = "";
  private speakLines = false;
  private audio: HTMLAudioElement | null = null;
  private audioBlob: string | null = null;
  private voiceTurn = 0;
  private readonly offs: Array<() => void> = [];
  private disposed = false;

  constructor(private readonly shell: OverlayShell) {
    this.care = createCare({
      timers: browserTimers,
      today: () => localDayString(),
      store: this.store,
      say: (m, spoken) => this.say(m, spoken),
      playFeedReaction: (actions) => this.shell.playReaction([...actions]),
      recordInteraction: (e) => recordInteraction(e),
      refreshStats: () => void this.refreshStats(),
      armStatsAutoHide: () => this.shell.armStatsAutoHide(),
      postChat: (message) =>
        postChat({ message, nickname: this.nickname, locale: lang(), clientTime: chatClientTime(new Date(), lang()) }),
      onFocusPhase: (phase) => this.shell.view.setState({ focusIdle: phase === "idle" }),
    });
    Object.assign(shell.hooks, {
      onReady: () => this.onReady(),
      onReaction: (r: { trigger: string }) => this.playVoiceLine(r.trigger),
      recordInteraction: (kind: CompanionEvent) => void recordInteraction(kind),
      refreshStats: () => void this.refreshStats(),
      speak: (text: string) => {
        if (this.speakLines) speak(text, lang(), useSettingsStore.getState().voiceVolume);
      },
      withNickname: (text: string) => withNickname(text, this.nickname, lang()),
      feed: (kind: "water" | "snack") => void this.care.feed(kind),
      toggleFocus: () => this.care.toggleFocus(),
      createCard: () => void this.createCard(),
    });
    this.offs.push(
      shell.view.subscribe((s, prev) => {
        if (prev.status === "ready" && s.status !== "ready") this.stopTimed();
      }),
      useSettingsStore.subscribe((s, prev) => {
        if (s.voiceVolume !== prev.voiceVolume && this.audio) this.audio.volume = clamp01(s.voiceVolume);
      }),
    );
  }

  private gate(): Gate {
    const v = this.shell.view.getState();
    return { normal: v.mode === "normal", busy: v.busy };
  }

  private text(m: Moment): string {
    return m.text ?? i18n.t(m.key ?? "", m.params ?? {});
  }

  /** A moment's reaction and bubble; the bubble is read aloud when asked and allowed. */
  private say(m: Moment, spoken = true): void {
    if (this.disposed) return;
    if (m.actions?.length) this.shell.playReaction([...m.actions]);
    this.shell.showBubble(this.text(m), m.ms, spoken);
  }

  // ---- ready ----

  private onReady(): void {
    if (this.disposed) return;
    this.stopTimed();
    this.nickname = this.shell.nickname.trim();
    void this.announce();
    const timers = browserTimers;
    this.running.push(
      startChatter({
        timers,
        random: Math.random,
        gate: () => this.gate(),
        line: async () => withNickname(await this.pickBubbleLine(), this.nickname, lang()),
        show: (text) => this.shell.showBubbleRaw(text, CHATTER_SHOW_MS),
        // the bubble's own timer hides the line after the same time
        hide: () => undefined,
      }),
      startWatch({
        timers,
        random: Math.random,
        isNormal: () => this.shell.view.getState().mode === "normal",
        isFullscreen: () => isForegroundFullscreen(),
        systemSignals: () => getSystemSignals(),
        battery: () => getBatteryStatus(),
        setBusy: (busy) => this.shell.setBusy(busy),
        setFullscreen: (fullscreen) => this.shell.setFullscreen(fullscreen),
        playAdhoc: (actions, factor) => {
          const c = this.shell.controller as { playAdhoc?: (n: string[], f?: number) => boolean } | null;
          return typeof c?.playAdhoc === "function" ? c.playAdhoc([...actions], factor) : false;
        },
        say: (m) => this.say(m),
      }),
      startMoments({
        timers,
        random: Math.random,
        gate: () => this.gate(),
        store: this.store,
        dayCount: () => this.dayCount,
        brandName: i18n.t("brand.name"),
        settings: async () => (await getSettings<MomentSettings>({ withErrorDialog: false }).catch(() => undefined)) ?? {},
        remember: (s) => {
          this.nickname = s.nickname;
          this.speakLines = s.speakLines;
        },
        weather: (path) => fetchWeather(path),
        say: (m) => this.say(m),
        pair: () => {
          const main = this.shell.renderer;
          const second = this.shell.secondRenderer;
          if (!main || !second) return null;
          return {
            mainX: main.worldX,
            secondX: second.worldX,
            face: (a, b) => {
              main.setFacing(a === "right" ? 1 : -1);
              second.setFacing(b === "right" ? 1 : -1);
            },
          };
        },
      }),
    );
  }

  private async announce(): Promise<void> {
    try {
      const { data, firstOpenToday } = await recordDailyOpen();
      if (this.disposed) return;
      this.level = companionLevel(data);
      this.dayCount = data.days;
      for (const a of readyAnnouncements(this.level, this.dayCount, firstOpenToday, this.store, Date.now())) {
        this.announcements.push(
          globalThis.setTimeout(() => {
            if (this.shell.isNormal()) this.say(a.moment);
          }, a.delay),
        );
      }
    } catch {
      // the announcements end silently; the day is counted at the next ready
    }
  }

  private stopTimed(): void {
    for (const stop of this.running.splice(0)) stop();
  }

  // ---- lines and voice ----

  private async pickBubbleLine(): Promise<string> {
    const local = () => pickLocalBubbleLine(this.level, Math.random, (k) => i18n.t(k));
    const id = this.shell.loadedSpriteId;
    if (!id) return local();
    try {
      return usableServiceLine(await fetchBubbleLine(id, lang())) ?? local();
    } catch {
      return local();
    }
  }

  private playVoiceLine(trigger: string): void {
    if (!this.shell.isNormal() || !useSettingsStore.getState().allowPetInteraction) return;
    const volume = clamp01(useSettingsStore.getState().voiceVolume);
    if (volume === 0) return;
    const category = voiceCategory(trigger);
    const url = category ? this.shell.voiceMap[category] : undefined;
    if (!url) return;
    const turn = ++this.voiceTurn;
    const audio = (this.audio ??= new Audio());
    audio.pause();
    // Media elements load no custom-scheme address: a cached line plays from a blob of its bytes.
    const source = /^https?:/i.test(url) ? Promise.resolve(url) : localBlobUrl(url);
    void source
      .then((src) => {
        if (turn !== this.voiceTurn || this.disposed) {
          if (src !== url) URL.revokeObjectURL(src);
          return;
        }
        if (this.audioBlob) URL.revokeObjectURL(this.audioBlob);
        this.audioBlob = src !== url ? src : null;
        audio.src = src;
        // A finished line gives its media pipeline and the sound device back.
        audio.onended = () => {
          if (turn !== this.voiceTurn) return;
          audio.onended = null;
          audio.removeAttribute("src");
          audio.load();
          if (this.audioBlob) URL.revokeObjectURL(this.audioBlob);
          this.audioBlob = null;
        };
        audio.volume = clamp01(useSettingsStore.getState().voiceVolume);
        audio.currentTime = 0;
        return audio.play();
      })
      .catch(() => undefined);
  }

  // ---- stats, feeding, chat ----

  async refreshStats(): Promise<void> {
    try {
      const stats = await loadCompanionStats();
      const today = localDayString();
      const water = readFeedCount(this.store.getItem(feedKey("water", today)));
      const snack = readFeedCount(this.store.getItem(feedKey("snack", today)));
      if (!this.disposed) this.view.setState({ snapshot: statsSnapshot(stats, today, water, snack) });
    } catch {
      // the panel keeps the figures it had
    }
  }

  feed(kind: "water" | "snack"): void {
    void this.care.feed(kind);
  }

  /** Sends the typed message; false when nothing was sent (blank, or an answer pending). */
  async sendChat(input: string): Promise<boolean> {
    const sending = this.care.sendChat(input);
    this.view.setState({ chatPending: this.care.chatPending });
    try {
      return await sending;
    } finally {
      this.view.setState({ chatPending: this.care.chatPending });
    }
  }

  // ---- card ----

  private async cardSources(): Promise<{ posterFiles: string[]; posterUrl: string | null; iconUrl: string }> {
    // A legacy pet has no posters: its card shows the icon.
    const manifest: SpriteManifest | null = this.shell.renderer instanceof SpriteRuntime ? this.shell.loadedVideoManifest : null;
    const posterFiles: string[] = [];
    let posterUrl: string | null = null;
    if (manifest) {
      const ns = spriteCacheNamespace(manifest);
      const names = [manifest.defaultAction, ...Object.keys(manifest.actions)].filter(
        (n, i, all): n is string => !!n && all.indexOf(n) === i && !!manifest.actions[n]?.poster,
      );
      for (const name of names) {
        try {
          posterFiles.push(await cachedFilePath(`${SPRITE_CACHE_DIR}/${sanitizeCacheName(`${ns}_${name}_poster`)}.png`));
        } catch {
          // no configuration folder: the download below stands in
        }
      }
      posterUrl = names.length ? (manifest.actions[names[0]]?.poster ?? null) : null;
    }
    return { posterFiles, posterUrl, iconUrl: "/media/icon.png" };
  }

  async createCard(): Promise<void> {
    try {
      const l = lang();
      const now = new Date();
      const texts = (days: number, level: number, interactions: number): CardTexts => ({
        brand: i18n.t("brand.name"),
        tagline: i18n.t("brand.desktop"),
        days: i18n.t("share.days", { n: days }),
        levelLine: `${i18n.t("settings.companionLevel", { lv: level })} · ${i18n.t("settings.companionInteractions", { n: interactions })}`,
        site: CARD_SITE,
        date: cardDate(now, l),
      });
      await writeCompanionCard(texts, await this.cardSources());
      this.shell.showBubble(i18n.t("share.done"), 4000, false);
    } catch {
      this.shell.showBubble(i18n.t("share.fail"), 4000, false);
    }
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.stopTimed();
    this.care.dispose();
    for (const h of this.announcements.splice(0)) globalThis.clearTimeout(h as ReturnType<typeof setTimeout>);
    for (const off of this.offs.splice(0)) off();
    this.audio?.pause();
    this.audio = null;
    if (this.audioBlob) URL.revokeObjectURL(this.audioBlob);
    this.audioBlob = null;
  }
}
