import { readActions } from "./actions";
import type { BehaviorClock, SystemSignalSource, TimerScheduler } from "./env";
import { isNightHour } from "./env";
import { DEFAULT_DURATION_MS, type SpriteManifest } from "../../sprite";

/** What a trigger's condition is tested on. */
export interface TriggerContext {
  /** Local hour, 0-23. */
  hour: number;
  memUsedPercent: number;
  /** Milliseconds since the user last interacted with the sprite. */
  idleMs: number;
}

/** A reaction the engine chose. */
export interface Reaction {
  trigger: string;
  action: string;
  durationMs: number;
}

// Keyed by trigger names that come from the manifest, hence Maps: a name such as
// "constructor" must read as unknown, not as something inherited.
export const TRIGGER_PRIORITY: ReadonlyMap<string, number> = new Map([
  ["click", 100],
  ["memory_high", 90],
  ["water_reminder", 60],
  ["idle_long", 45],
  ["night", 35],
  ["morning", 35],
  ["noon", 35],
  ["idle", 0],
]);

export const TRIGGER_COOLDOWN_MS: ReadonlyMap<string, number> = new Map([
  ["click", 800],
  ["memory_high", 600_000],
  ["water_reminder", 3_600_000],
  ["idle_long", 900_000],
  ["night", 14_400_000],
  ["morning", 14_400_000],
  ["noon", 14_400_000],
  ["idle", 0],
]);

export const TRIGGER_CONDITIONS: ReadonlyMap<string, (ctx: TriggerContext) => boolean> = new Map([
  ["memory_high", (c: TriggerContext) => c.memUsedPercent >= 85],
  ["water_reminder", () => true],
  ["idle_long", (c: TriggerContext) => c.idleMs >= 900_000],
  ["night", (c: TriggerContext) => isNightHour(c.hour)],
  ["morning", (c: TriggerContext) => c.hour >= 6 && c.hour < 11],
  ["noon", (c: TriggerContext) => c.hour >= 11 && c.hour < 14],
]);

const UNKNOWN_PRIORITY = 50;
/** Every trigger may first fire this long after start-up (or after its cooldown, if shorter). */
const HEAD_START_MS = 90_000;
export const MEMORY_POLL_MS = 10_000;

export interface TriggerEnv {
  clock: BehaviorClock;
  timers: TimerScheduler;
  signals: SystemSignalSource;
}

/** Picks a video sprite's spontaneous reactions from its trigger-tagged actions. */
export class TriggerEngine {
  readonly manifest: SpriteManifest;
  /** Trigger name -> tagged action names, keys in order of first appearance. */
  readonly index = new Map<string, string[]>();
  readonly lastFired = new Map<string, number>();
  memUsedPercent = 0;
  memTimer: unknown = null;
  disposed = false;

  private readonly durations = new Map<string, number>();
  private readonly env: TriggerEnv;

  constructor(manifest: SpriteManifest, env: TriggerEnv) {
    this.manifest = manifest;
    this.env = env;
    for (const action of readActions(manifest)) {
      this.durations.set(action.name, action.durationMs);
      for (const trigger of action.triggers) {
        const list = this.index.get(trigger);
        if (list) list.push(action.name);
        else this.index.set(trigger, [action.name]);
      }
    }
    const now = env.clock.now();
    for (const trigger of this.index.keys()) {
      const cd = TRIGGER_COOLDOWN_MS.get(trigger) ?? 0;
      this.lastFired.set(trigger, trigger === "water_reminder" ? now : now - Math.max(0, cd - Math.min(cd, HEAD_START_MS)));
    }
    this.startMemoryPoll();
  }

  getMemUsedPercent(): number {
    return this.memUsedPercent;
  }

  /** The trigger's action for the current minute, rotating through its list. */
  actionFor(trigger: string): string | null {
    const list = this.index.get(trigger);
    if (!list || list.length === 0) return null;
    return list[this.env.clock.localMinute() % list.length];
  }

  durationOf(action: string): number {
    return this.durations.get(action) ?? DEFAULT_DURATION_MS;
  }

  evaluate(now: number, idleMs: number): Reaction | null {
    const ctx: TriggerContext = { hour: this.env.clock.localHour(), memUsedPercent: this.memUsedPercent, idleMs };
    let best: string | null = null;
    let bestAction = "";
    let bestPriority = -1;
    for (const trigger of this.index.keys()) {
      if (trigger === "idle" || trigger === "click") continue;
      if (now - (this.lastFired.get(trigger) ?? -Infinity) < (TRIGGER_COOLDOWN_MS.get(trigger) ?? 0)) continue;
      const condition = TRIGGER_CONDITIONS.get(trigger);
      if (!condition || !condition(ctx)) continue;
      const action = this.actionFor(trigger);
      if (action === null) continue;
      const priority = TRIGGER_PRIORITY.get(trigger) ?? UNKNOWN_PRIORITY;
      if (priority > bestPriority) {
        best = trigger;
        bestAction = action;
        bestPriority = priority;
      }
    }
    if (best === null) return null;
    this.lastFired.set(best, now);
    return { trigger: best, action: bestAction, durationMs: this.durationOf(bestAction) };
  }

  fireClick(now: number): Reaction | null {
    const action = this.actionFor("click");
    if (action === null) return null;
    if (now - (this.lastFired.get("click") ?? -Infinity) < (TRIGGER_COOLDOWN_MS.get("click") ?? 0)) return null;
    this.lastFired.set("click", now);
    return { trigger: "click", action, durationMs: this.durationOf(action) };
  }

  dispose(): void {
    this.disposed = true;
    if (this.memTimer !== null) this.env.timers.clearTimeout(this.memTimer);
    this.memTimer = null;
  }

  /** A chain: the next poll is armed when the current one has finished. */
  private startMemoryPoll(): void {
    const poll = async () => {
      this.memTimer = null;
      if (this.disposed) return;
      try {
        const answer = await this.env.signals.memoryUsage();
        if (typeof answer === "number" && Number.isFinite(answer)) this.memUsedPercent = answer;
      } catch {
        // A failed poll keeps the last value; the chain goes on.
      }
      if (!this.disposed) this.memTimer = this.env.timers.setTimeout(() => void poll(), MEMORY_POLL_MS);
    };
    void poll();
  }
}
