import { idleActionFor, readActions, type SubjectKind, subjectKindOf } from "./actions";
import { type BehaviorEnv, isNightHour } from "./env";
import {
  clientToWorld,
  DEFAULT_DURATION_MS,
  EDGE_MARGIN_PX,
  GROUND_OFFSET_PX,
  type SpriteManifest,
  type SpriteRenderer,
} from "../../sprite";
import {
  AMBIENT_LOAD_PERCENT,
  AMBIENT_LOAD_ROWS,
  AMBIENT_TABLE,
  ambientBandOf,
  DRAG_KEYS,
  FOLLOW_UPS,
  GAZE_CLIPS,
  GLANCE_KEYS,
  HEADPAT_KEYS,
  type Personality,
  PERSONALITY_AMBIENT_SCALE,
  PERSONALITY_WALK_SCALE,
  personalityOf,
  RECALL_GREETING_KEYS,
  type WeightedRow,
} from "./tables";
import { StepClock } from "./stepClock";
import { type Reaction, TriggerEngine } from "./triggers";

export type BehaviorState = "idle" | "walk" | "reacting" | "dragged" | "falling";

/** A walking range on top of another window, world coordinates. */
export interface Perch {
  minX: number;
  maxX: number;
  groundY: number;
}

export interface BehaviorOptions {
  interactive?: boolean;
  roaming?: boolean;
  followMouse?: boolean;
  mouseGaze?: boolean;
  reminders?: boolean;
  homeX?: number | null;
  locked?: boolean;
  onReaction?: (reaction: Reaction) => void;
}

/** What the overlay holds of any sprite's controller. */
export interface BehaviorController {
  start(): void;
  dispose(): void;
  getState(): BehaviorState;
  setInteractive(on: boolean): void;
  beginDrag(clientX: number, clientY: number): void;
  drag(clientX: number, clientY: number): void;
  endDrag(): void;
}

export const WALK_SPEED_PX_S = 90;
export const WALK_MIN_MS = 240_000;
export const WALK_MAX_MS = 420_000;
export const AMBIENT_MIN_MS = 15_000;
export const AMBIENT_MAX_MS = 35_000;
/** Longest frame step; a throttled page advances by at most this much. */
const MAX_FRAME_S = 0.1;
/** A fall is integrated in slices no longer than this, so its path is the same at any frame rate. */
const FALL_SLICE_S = 1 / 60;
const HOME_AFTER_MS = 600_000;
const HOME_SLACK_PX = 60;
/** A press becomes a drag once the cursor leaves this box around the press point. */
const DRAG_SLOP_PX = 4;

// Drag and fall.
const DRAG_KEEP = 0.65;
const DRAG_SAMPLE = 0.35;
const DRAG_MIN_INTERVAL_S = 0.008;
const DRAG_EDGE_PX = 60;
const THROW_MAX_VX = 1100;
const THROW_MIN_VY = -400;
const THROW_MAX_VY = 900;
const THROW_MIN_SPEED = 120;
const FALL_MIN_HEIGHT = 4;
const GRAVITY = 3200;
const FALL_X_DECAY_PER_S = 0.35;
const WALL_BOUNCE = 0.5;
const GROUND_BOUNCE_MIN_SPEED = 350;
const GROUND_BOUNCE = 0.28;

// Gaze.
const GAZE_VERTICAL_PX = 30;
const GAZE_SIDE_PX = 140;
const GAZE_HOLD_MS = 350;
const DEFAULT_SPRITE_HEIGHT = 200;
const GLANCE_MS = 1800;

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));
const finiteOrNull = (v: number | null | undefined): number | null =>
  typeof v === "number" && Number.isFinite(v) ? v : null;

/** The behaviour of one video sprite: states, movement, reactions, ambient life and gaze. */
export class SpriteBehavior implements BehaviorController {
  state: BehaviorState = "idle";
  targetX = 0;
  dwellUntil = 0;
  reactUntil = 0;
  speed = WALK_SPEED_PX_S;
  last = 0;
  disposed = false;

  interactive: boolean;
  roaming: boolean;
  followMouse: boolean;
  mouseGaze: boolean;
  reminders: boolean;
  quiet = false;
  paused = false;
  locked: boolean;
  homeX: number | null;
  personality: Personality = "normal";
  perch: Perch | null = null;

  fallVx = 0;
  fallVy = 0;
  bounced = false;
  dragVx = 0;
  dragVy = 0;
  lastDragX = 0;
  lastDragY = 0;
  lastDragAt = 0;
  /** Where the press began (client px) and whether the cursor has since left the slop box. */
  pressX = 0;
  pressY = 0;
  dragLifted = false;

  pointerWorldX: number | null = null;
  pointerWorldY: number | null = null;
  lastInteractionAt: number;
  gazeBandPx = 160;
  gazeNoticePx = 300;
  facing = 1;
  gazeClip: string | null = null;
  gazeHeldUntil = 0;
  readonly hasGazeClips: boolean;
  lastGlanceAt = 0;
  glanceCooldownMs = 8000;
  ambientNextAt = 0;
  ambientQueue: string[] = [];
  readonly lastAmbientPlayedAt = new Map<string, number>();
  walkNextAt: number;
  walkLegs = 0;
  marginPx = EDGE_MARGIN_PX;

  readonly triggerEngine: TriggerEngine;
  readonly idleAction: string;
  readonly kind: SubjectKind;
  /** Actions with a clip (WebM with alpha, or a stacked-alpha MP4), in manifest order. */
  readonly alphaActions: ReadonlySet<string>;
  readonly durations: ReadonlyMap<string, number>;

  private readonly renderer: SpriteRenderer<SpriteManifest>;
  private readonly env: BehaviorEnv;
  private readonly onReaction?: (reaction: Reaction) => void;
  private started = false;
  readonly stepClock: StepClock;

  constructor(renderer: SpriteRenderer<SpriteManifest>, manifest: SpriteManifest, options: BehaviorOptions, env: BehaviorEnv) {
    this.renderer = renderer;
    this.env = env;
    this.interactive = options.interactive ?? true;
    this.roaming = options.roaming ?? true;
    this.followMouse = options.followMouse ?? false;
    this.mouseGaze = options.mouseGaze ?? true;
    this.reminders = options.reminders ?? true;
    this.onReaction = options.onReaction;
    this.triggerEngine = new TriggerEngine(manifest, env);
    this.stepClock = new StepClock(
      env.frames,
      env.clip ?? null,
      () => this.state,
      (t) => this.frame(t),
    );

    const actions = readActions(manifest);
    this.alphaActions = new Set(actions.filter((a) => a.hasClip).map((a) => a.name));
    this.durations = new Map(actions.map((a) => [a.name, a.durationMs]));
    this.hasGazeClips = GAZE_CLIPS.some((c) => this.alphaActions.has(c));
    this.kind = subjectKindOf(manifest);
    this.idleAction = idleActionFor(manifest, actions);
    this.homeX = finiteOrNull(options.homeX);
    this.locked = options.locked ?? false;

    const now = env.clock.now();
    this.lastInteractionAt = now;
    // A home saved on a wider screen is brought inside this window's range.
    const [min, max] = this.bounds();
    this.moveTo(clamp(this.homeX ?? 0, min, max), this.floorY());
    this.enterIdle(now);
    this.scheduleAmbient(now);
    this.walkNextAt = now + 150_000 + env.random() * 150_000;
  }

  // --- lifecycle -----------------------------------------------------------

  start(): void {
    if (this.disposed || this.started) return;
    this.started = true;
    this.resumeFrames();
  }

  dispose(): void {
    this.disposed = true;
    this.stopFrames();
    this.triggerEngine.dispose();
  }

  getState(): BehaviorState {
    return this.state;
  }

  /** Frames run only while started, not paused and not disposed. */
  private resumeFrames(): void {
    if (!this.started || this.disposed || this.paused || this.stepClock.source !== null) return;
    this.last = this.env.clock.now();
    this.stepClock.start();
  }

  private stopFrames(): void {
    this.stepClock.stop();
  }

  /** One step, and its move drawn, in the callback of the frame it belongs to. */
  private frame(t: number): void {
    if (this.disposed || this.paused) return;
    const dt = Math.max(0, Math.min((t - this.last) / 1000, MAX_FRAME_S));
    this.last = t;
    this.tick(t, dt);
  }

  // --- switches ------------------------------------------------------------

  setInteractive(on: boolean): void {
    this.interactive = on;
    if (!on && this.state === "dragged") this.dropToGround(this.now());
  }

  setRoaming(on: boolean): void {
    this.roaming = on;
    if (!on && this.state === "walk") this.enterIdle(this.now());
  }

  setFollowMouse(on: boolean): void {
    this.followMouse = on;
    if (on) return;
    this.pointerWorldX = null;
    this.pointerWorldY = null;
    this.clearGaze();
    if (this.state === "walk") this.enterIdle(this.now());
  }

  setMouseGaze(on: boolean): void {
    this.mouseGaze = on;
    if (!on) this.clearGaze();
  }

  setReminders(on: boolean): void {
    this.reminders = on;
  }

  setQuiet(on: boolean): void {
    this.quiet = on;
    if (on && (this.state === "walk" || this.state === "reacting")) this.enterIdle(this.now());
  }

  setPaused(on: boolean): void {
    this.paused = on;
    if (on) this.stopFrames();
    else this.resumeFrames();
  }

  setLocked(on: boolean): void {
    this.locked = on;
    if (!on) return;
    if (this.state === "walk") this.enterIdle(this.now());
    else if (this.state === "dragged") this.dropToGround(this.now());
  }

  isLocked(): boolean {
    return this.locked;
  }

  setHomeX(x: number | null): void {
    this.homeX = finiteOrNull(x);
  }

  setPersonality(p: string): void {
    this.personality = personalityOf(p);
  }

  setPointer(x: number | null, y: number | null): void {
    const px = finiteOrNull(x);
    const py = finiteOrNull(y);
    this.pointerWorldX = px === null || py === null ? null : px;
    this.pointerWorldY = px === null || py === null ? null : py;
  }

  setPerch(p: Perch | null): void {
    const old = this.perch;
    if (old === null && p === null) return;
    if (
      old !== null &&
      p !== null &&
      Math.abs(old.groundY - p.groundY) < 4 &&
      Math.abs(old.minX - p.minX) < 8 &&
      Math.abs(old.maxX - p.maxX) < 8
    )
      return;
    this.perch = p;
    if (this.state === "dragged" || this.state === "falling") return;
    const [min, max] = this.bounds();
    this.moveTo(clamp(this.worldX(), min, max), this.groundY());
    if (this.state === "walk") this.targetX = clamp(this.targetX, min, max);
  }

  // --- requests ------------------------------------------------------------

  playAdhoc(actions: readonly string[], multiplier = 1): boolean {
    if (this.paused || this.quiet || this.state === "dragged" || this.state === "falling") return false;
    const action = this.firstPlayable(actions);
    if (action === null) return false;
    const now = this.now();
    const factor = Number.isFinite(multiplier) ? Math.max(1, multiplier) : 1;
    this.enterReactingWith(action, now + Math.max(1500, this.durationOf(action)) * factor);
    return true;
  }

  reactToClick(): void {
    if (!this.interactive || this.paused) return;
    const now = this.now();
    this.markInteraction(now);
    if (this.state === "dragged" || this.state === "falling") return;
    const reaction = this.triggerEngine.fireClick(now);
    if (reaction) this.enterReacting(reaction, now);
  }

  reactToHeadPat(): boolean {
    if (!this.interactive || this.paused || this.state === "dragged" || this.state === "falling") return false;
    this.markInteraction(this.now());
    return this.playAdhoc(HEADPAT_KEYS[this.kind]);
  }

  strollTo(x: number): void {
    if (this.locked || this.quiet || this.paused || !Number.isFinite(x)) return;
    if (this.state === "idle") this.enterWalk(x);
  }

  recallTo(x: number): void {
    const now = this.now();
    this.ambientQueue = [];
    const [min, max] = this.bounds();
    this.moveTo(clamp(Number.isFinite(x) ? x : 0, min, max), this.floorY());
    this.markInteraction(now);
    const greeting = this.firstPlayable(RECALL_GREETING_KEYS);
    if (greeting === null) this.enterIdle(now);
    else this.enterReactingWith(greeting, now + Math.max(1500, this.durationOf(greeting)));
  }

  goHome(): void {
    if (this.homeX === null) return;
    this.markInteraction(this.now());
    if (this.locked || this.state === "dragged" || this.state === "falling") return;
    this.ambientQueue = [];
    this.enterWalk(this.homeX);
  }

  // --- drag, throw, fall -------------------------------------------------------

  beginDrag(clientX: number, clientY: number): void {
    if (!this.interactive || this.locked || this.paused) return;
    const now = this.now();
    this.markInteraction(now);
    this.ambientQueue = [];
    this.walkLegs = 0;
    this.state = "dragged";
    const press = clientToWorld(this.renderer.screenBoundsPx, clientX, clientY);
    this.dragVx = 0;
    this.dragVy = 0;
    this.lastDragAt = now;
    this.lastDragX = press.x;
    this.lastDragY = press.y;
    // The sprite stays where it is until the cursor really moves: a press that
    // ends within the slop box is a click, not a lift and a drop.
    this.pressX = clientX;
    this.pressY = clientY;
    this.dragLifted = false;
    this.stepClock.resync();
  }

  drag(clientX: number, clientY: number): void {
    if (this.state !== "dragged") return;
    if (!this.dragLifted) {
      if (Math.abs(clientX - this.pressX) <= DRAG_SLOP_PX && Math.abs(clientY - this.pressY) <= DRAG_SLOP_PX) return;
      this.dragLifted = true;
      this.play(this.firstPlayable(DRAG_KEYS) ?? this.idleAction);
    }
    this.applyDrag(clientX, clientY);
  }

  endDrag(): void {
    if (this.state !== "dragged") return;
    this.release();
    this.stepClock.resync();
  }

  private release(): void {
    const now = this.now();
    const g = this.groundY();
    if (!this.dragLifted) {
      // A press without movement: a sprite caught in mid-air drops from rest,
      // one on the ground simply carries on.
      if (this.worldY() > g + FALL_MIN_HEIGHT) this.enterFalling(0, 0);
      else this.enterIdle(now);
      return;
    }
    const vx = clamp(this.dragVx, -THROW_MAX_VX, THROW_MAX_VX);
    const vy = clamp(this.dragVy, THROW_MIN_VY, THROW_MAX_VY);
    if (this.worldY() > g + FALL_MIN_HEIGHT || Math.abs(vx) > THROW_MIN_SPEED) {
      this.enterFalling(Math.abs(vx) > THROW_MIN_SPEED ? vx : 0, vy > 0 ? vy : 0);
    } else {
      this.enterIdle(now);
    }
  }

  applyDrag(clientX: number, clientY: number): void {
    const now = this.now();
    const bounds = this.renderer.screenBoundsPx;
    const { x, y } = clientToWorld(bounds, clientX, clientY);
    const t = Math.max((now - this.lastDragAt) / 1000, DRAG_MIN_INTERVAL_S);
    this.dragVx = DRAG_KEEP * this.dragVx + (DRAG_SAMPLE * (x - this.lastDragX)) / t;
    this.dragVy = DRAG_KEEP * this.dragVy + (DRAG_SAMPLE * (y - this.lastDragY)) / t;
    this.lastDragX = x;
    this.lastDragY = y;
    this.lastDragAt = now;
    const [min, max] = this.bounds();
    this.moveTo(clamp(x, min, max), clamp(y, -bounds.halfH + DRAG_EDGE_PX, bounds.halfH - DRAG_EDGE_PX));
  }

  private enterFalling(vx: number, vy: number): void {
    this.state = "falling";
    this.fallVx = vx;
    this.fallVy = vy;
    this.bounced = false;
    this.play(this.restingAction());
    if (this.fallVx !== 0) this.setFacingLocal(this.fallVx);
  }

  private dropToGround(now: number): void {
    this.moveTo(this.worldX(), this.groundY());
    this.enterIdle(now);
    this.stepClock.resync();
  }

  /** Advances a fall by dt in short slices and draws where it got to once. */
  fallStep(now: number, dt: number): void {
    const [min, max] = this.bounds();
    const g = this.groundY();
    let x = this.worldX();
    let y = this.worldY();
    for (let left = dt; left > 1e-9; left -= FALL_SLICE_S) {
      const h = Math.min(left, FALL_SLICE_S);
      this.fallVy -= GRAVITY * h;
      this.fallVx *= Math.pow(FALL_X_DECAY_PER_S, h);
      y += this.fallVy * h;
      x += this.fallVx * h;
      if (x <= min || x >= max) {
        x = clamp(x, min, max);
        this.fallVx = -this.fallVx * WALL_BOUNCE;
        this.setFacingLocal(this.fallVx >= 0 ? 1 : -1);
      }
      if (y <= g) {
        if (!this.bounced && this.fallVy < -GROUND_BOUNCE_MIN_SPEED) {
          this.bounced = true;
          this.fallVy = -this.fallVy * GROUND_BOUNCE;
          y = g;
        } else {
          this.moveTo(x, g);
          this.fallVx = 0;
          this.enterIdle(now);
          return;
        }
      }
    }
    this.moveTo(x, y);
  }

  // --- the tick ---------------------------------------------------------------

  tick(now: number, dt: number): void {
    if (this.paused) return;
    switch (this.state) {
      case "idle":
        this.idleStep(now);
        break;
      case "walk":
        this.walkStep(now, dt);
        break;
      case "reacting":
        if (now < this.reactUntil) break;
        if (this.ambientQueue.length > 0) {
          this.enterAmbient(now);
        } else {
          if (now >= this.ambientNextAt) this.scheduleAmbient(now);
          this.enterIdle(now);
        }
        break;
      case "dragged":
        break;
      case "falling":
        this.fallStep(now, dt);
        break;
    }
  }

  private idleStep(now: number): void {
    if (!this.quiet && this.reminders && this.maybeReact(now)) return;
    if (this.pointerWorldX !== null) {
      const dx = this.pointerWorldX - this.worldX();
      if (this.followMouse && !this.locked && !this.quiet) {
        // Compared with where the walk would really end, so a cursor beyond
        // the range does not start a walk of length zero every other frame.
        const [min, max] = this.bounds();
        if (Math.abs(clamp(this.pointerWorldX, min, max) - this.worldX()) > this.gazeBandPx) {
          this.clearGaze();
          this.enterWalk(this.pointerWorldX);
          return;
        }
      }
      if (this.mouseGaze && Math.abs(dx) <= this.gazeNoticePx) {
        this.gazeStep(now);
        return;
      }
    }
    this.clearGaze();
    if (this.quiet) return;
    if (this.homeX !== null && !this.locked && now - this.lastInteractionAt > HOME_AFTER_MS) {
      const [min, max] = this.bounds();
      if (Math.abs(clamp(this.homeX, min, max) - this.worldX()) > HOME_SLACK_PX) {
        this.enterWalk(this.homeX);
        return;
      }
    }
    if (this.roaming && !this.locked && now >= this.walkNextAt) {
      this.enterWalk(undefined, this.env.random() < 0.4 ? 1 : 0);
      return;
    }
    if (now >= this.ambientNextAt) {
      this.enterAmbient(now);
      return;
    }
    if (now >= this.dwellUntil) this.decideNextMove(now);
  }

  private walkStep(now: number, dt: number): void {
    if (this.followMouse && this.pointerWorldX !== null) {
      const [min, max] = this.bounds();
      this.targetX = clamp(this.pointerWorldX, min, max);
    }
    const x0 = this.worldX();
    const dir = this.targetX - x0 < 0 ? -1 : 1;
    const step = this.speed * dt * dir;
    const x = Math.abs(this.targetX - x0) <= Math.abs(step) ? this.targetX : x0 + step;
    this.moveTo(x, this.worldY());
    this.setFacingLocal(dir);
    if (x !== this.targetX) return;
    if (!this.followMouse && this.walkLegs > 0) {
      this.enterWalk(undefined, this.walkLegs - 1);
    } else {
      this.scheduleNextWalk(now);
      this.enterIdle(now);
    }
  }

  // --- states --------------------------------------------------------------------

  enterIdle(now: number): void {
    this.state = "idle";
    this.walkLegs = 0;
    this.play(this.restingAction());
    this.dwellUntil = now + 4000 + this.env.random() * 6000;
  }

  /** Starts a walk to x (clamped into the range), or to a random point of the range. */
  enterWalk(x?: number, legs = 0): void {
    const [min, max] = this.bounds();
    this.targetX = x === undefined ? min + this.env.random() * (max - min) : clamp(x, min, max);
    this.state = "walk";
    this.walkLegs = legs;
    this.play(this.pickWalkClip());
    this.setFacingLocal(this.targetX >= this.worldX() ? 1 : -1);
  }

  private pickWalkClip(): string {
    const right = this.targetX >= this.worldX();
    const toward = right ? "walk_right" : "walk_left";
    const away = right ? "walk_left" : "walk_right";
    const clip = this.firstPlayable([toward, "walk", "run", away]);
    if (clip !== null) return clip;
    for (const name of this.alphaActions) if (this.renderer.hasAction(name)) return name;
    return this.idleAction;
  }

  scheduleNextWalk(now: number): void {
    const d = WALK_MIN_MS + this.env.random() * (WALK_MAX_MS - WALK_MIN_MS);
    const n = this.isNight() ? 2.5 : 1;
    this.walkNextAt = now + d * n * PERSONALITY_WALK_SCALE[this.personality];
  }

  enterReacting(reaction: Reaction, now: number): void {
    this.enterReactingWith(reaction.action, now + Math.max(1200, reaction.durationMs));
    this.onReaction?.(reaction);
  }

  private enterReactingWith(action: string, until: number): void {
    this.ambientQueue = [];
    this.state = "reacting";
    this.walkLegs = 0;
    this.play(action);
    this.reactUntil = until;
  }

  maybeReact(now: number): boolean {
    const reaction = this.triggerEngine.evaluate(now, now - this.lastInteractionAt);
    if (!reaction) return false;
    this.enterReacting(reaction, now);
    return true;
  }

  markInteraction(now: number): void {
    this.lastInteractionAt = now;
  }

  // --- ambient life -----------------------------------------------------------------

  scheduleAmbient(now: number): void {
    const d = AMBIENT_MIN_MS + this.env.random() * (AMBIENT_MAX_MS - AMBIENT_MIN_MS);
    this.ambientNextAt = now + d * this.ambientIntervalScale() * this.personalityAmbientScale();
  }

  ambientIntervalScale(): number {
    if (this.isNight()) return 1.8;
    return this.underLoad() ? 0.6 : 1;
  }

  personalityAmbientScale(): number {
    return PERSONALITY_AMBIENT_SCALE[this.personality];
  }

  enterAmbient(now: number): void {
    if (this.ambientQueue.length === 0) this.ambientQueue = this.buildAmbientSequence(now);
    const action = this.ambientQueue.shift();
    if (action === undefined) {
      this.scheduleAmbient(now);
      return;
    }
    this.state = "reacting";
    this.walkLegs = 0;
    this.play(action);
    this.lastAmbientPlayedAt.set(action, now);
    this.reactUntil = now + Math.max(1500, this.durationOf(action));
  }

  buildAmbientSequence(now: number): string[] {
    const first = this.pickWeighted(this.ambientCandidates(now));
    if (first === null) return [];
    const sequence = [first];
    if (this.env.random() < 0.55) {
      const f1 = this.pickFollowUp(first, sequence);
      if (f1 !== null) {
        sequence.push(f1);
        if (this.env.random() < 0.25) {
          const f2 = this.pickFollowUp(f1, sequence);
          if (f2 !== null) sequence.push(f2);
        }
      }
    }
    return sequence;
  }

  ambientCandidates(now: number): WeightedRow[] {
    const band = AMBIENT_TABLE[this.kind][ambientBandOf(this.hour())];
    const rows = this.underLoad() ? [...band, ...AMBIENT_LOAD_ROWS[this.kind]] : band;
    const resting = this.restingAction();
    const out: WeightedRow[] = [];
    for (const row of rows) {
      if (row.action === resting || !this.isPlayable(row.action)) continue;
      const age = now - (this.lastAmbientPlayedAt.get(row.action) ?? 0);
      out.push({ action: row.action, weight: row.weight * (1 + Math.min(age / 600_000, 2)) });
    }
    return out;
  }

  pickFollowUp(action: string, sequence: readonly string[]): string | null {
    const options = FOLLOW_UPS[this.kind].get(action);
    if (!options) return null;
    const resting = this.restingAction();
    for (const next of options) {
      if (!sequence.includes(next) && next !== resting && this.isPlayable(next)) return next;
    }
    return null;
  }

  pickWeighted(rows: readonly WeightedRow[]): string | null {
    let total = 0;
    for (const row of rows) total += row.weight;
    if (!(total > 0)) return null;
    let n = this.env.random() * total;
    for (const row of rows) {
      n -= row.weight;
      if (n <= 0) return row.action;
    }
    return rows[rows.length - 1].action;
  }

  decideNextMove(now: number): void {
    const choice = this.pickWeighted([
      { action: "ambient", weight: this.underLoad() ? 5 : 3 },
      { action: "stay", weight: this.isNight() ? 5 : 2 },
    ]);
    if (choice === "ambient") this.enterAmbient(now);
    else this.dwellUntil = now + 4000 + this.env.random() * 6000;
  }

  // --- gaze and glances -------------------------------------------------------------

  private gazeStep(now: number): void {
    const g = this.computeGaze();
    if (g === null) {
      this.clearGaze();
      this.maybeGlance(now);
      return;
    }
    if ((g.clip !== this.gazeClip || g.facing !== this.facing) && now >= this.gazeHeldUntil) {
      this.setFacingLocal(g.facing);
      this.play(g.clip);
      this.gazeClip = g.clip;
      this.gazeHeldUntil = now + GAZE_HOLD_MS;
    }
  }

  computeGaze(): { clip: string; facing: number } | null {
    if (!this.hasGazeClips || this.pointerWorldX === null || this.pointerWorldY === null) return null;
    const dx = this.pointerWorldX - this.worldX();
    const rect = this.renderer.getScreenRect();
    const h = rect ? rect.height : DEFAULT_SPRITE_HEIGHT;
    const above = this.pointerWorldY - (this.worldY() + h);
    const below = this.worldY() - this.pointerWorldY;
    const up = this.isPlayable("look_up");
    const down = this.isPlayable("look_down");
    if (up && above > GAZE_VERTICAL_PX && Math.abs(dx) < GAZE_SIDE_PX) return { clip: "look_up", facing: this.facing };
    if (down && below > GAZE_VERTICAL_PX && Math.abs(dx) < GAZE_SIDE_PX) return { clip: "look_down", facing: this.facing };
    if (this.isPlayable("look_side")) return { clip: "look_side", facing: dx >= 0 ? -1 : 1 };
    if (up) return { clip: "look_up", facing: this.facing };
    if (down) return { clip: "look_down", facing: this.facing };
    return null;
  }

  clearGaze(): void {
    if (this.gazeClip === null) return;
    this.gazeClip = null;
    this.play(this.restingAction());
  }

  maybeGlance(now: number): void {
    if (now - this.lastGlanceAt < this.glanceCooldownMs) return;
    const action = this.pickGlanceAction();
    if (action === null) return;
    this.lastGlanceAt = now;
    this.enterGlance(action, now);
  }

  pickGlanceAction(): string | null {
    return this.firstPlayable(GLANCE_KEYS[this.kind]);
  }

  enterGlance(action: string, now: number): void {
    this.enterReactingWith(action, now + GLANCE_MS);
  }

  // --- helpers -------------------------------------------------------------------

  /** The walking range: the perch's, or the window less its side margins. */
  bounds(): [number, number] {
    if (this.perch) return [this.perch.minX, this.perch.maxX];
    const { halfW } = this.renderer.screenBoundsPx;
    return [-halfW + this.marginPx, halfW - this.marginPx];
  }

  groundY(): number {
    return this.perch ? this.perch.groundY : this.floorY();
  }

  floorY(): number {
    return -this.renderer.screenBoundsPx.halfH + GROUND_OFFSET_PX;
  }

  restingAction(): string {
    return this.isNight() && this.isPlayable("sleep") ? "sleep" : this.idleAction;
  }

  isPlayable(name: string): boolean {
    return this.alphaActions.has(name) && this.renderer.hasAction(name);
  }

  private firstPlayable(names: readonly string[]): string | null {
    for (const name of names) if (this.isPlayable(name)) return name;
    return null;
  }

  private durationOf(action: string): number {
    return this.durations.get(action) ?? DEFAULT_DURATION_MS;
  }

  /** Any clip but a gaze clip ends the gaze, so a later gaze step starts afresh. */
  private play(action: string): void {
    this.gazeClip = null;
    this.renderer.play(action);
  }

  private setFacingLocal(direction: number): void {
    const f = direction >= 0 ? 1 : -1;
    if (f === this.facing) return;
    this.facing = f;
    this.renderer.setFacing(f);
  }

  /** Moves the feet; a sprite that stays put costs the renderer nothing. */
  private moveTo(x: number, y: number): void {
    if (x === this.renderer.worldX && y === this.renderer.worldY) return;
    this.renderer.setPositionPx(x, y);
  }

  worldX(): number {
    return this.renderer.worldX;
  }

  worldY(): number {
    return this.renderer.worldY;
  }

  private now(): number {
    return this.env.clock.now();
  }

  private hour(): number {
    return this.env.clock.localHour();
  }

  private isNight(): boolean {
    return isNightHour(this.hour());
  }

  private underLoad(): boolean {
    return this.triggerEngine.getMemUsedPercent() >= AMBIENT_LOAD_PERCENT;
  }
}
