// The two sprite formats the service hands out, the test that tells them apart,
// and the interface both renderers offer to the behaviour and the overlay.
import { fetchableEntries } from "./mediaUrl";

/** One action of a video sprite. */
export interface SpriteAction {
  /** WebM clip with an alpha channel. */
  alpha?: string;
  /** H.264 clip with the colour on top and its alpha as grey below. */
  alphaMp4?: string;
  /** PNG still of the action. */
  poster?: string;
  /** How long a reaction with this action lasts, ms (3000 when missing or unusable). */
  durationMs: number;
  /** Trigger names that may start the action. */
  triggers: string[];
}

export interface SpriteManifest {
  version: number;
  assetType: string;
  defaultAction?: string;
  scale?: number;
  subjectKind?: string;
  /** In document order. */
  actions: Record<string, SpriteAction>;
  voice?: Record<string, string>;
  sfx?: Record<string, string>;
  [extra: string]: unknown;
}

export interface PetAnimation {
  url: string;
  clip?: string;
}

export interface PetManifest {
  glb: string;
  faceDir?: string;
  scale?: number;
  /** In document order. */
  animations: Record<string, PetAnimation>;
  [extra: string]: unknown;
}

/** Half the overlay window's inner size, CSS px. */
export interface ScreenBounds {
  halfW: number;
  halfH: number;
}

/** The sprite's box in CSS px of the window's client area (y downward). */
export interface ScreenRect {
  x: number;
  y: number;
  width: number;
  height: number;
  centerX: number;
  topY: number;
}

export interface RendererOptions {
  userScale?: number;
  onReady?: () => void;
  onError?: (error: unknown) => void;
}

/**
 * What both renderers offer. World coordinates: CSS px from the window's centre,
 * y upward; a sprite's position is its feet.
 */
export interface SpriteRenderer<M = SpriteManifest | PetManifest> {
  load(manifest: M): Promise<void>;
  /** Switches action; nothing when it is already current. `fade` in seconds. */
  play(name: string, fade?: number): void;
  hasAction(name: string): boolean;
  /** >= 0 faces right, < 0 faces left. */
  setFacing(direction: number): void;
  setPositionPx(x: number, y: number): void;
  readonly worldX: number;
  readonly worldY: number;
  /** Read from the window at the moment of the call. */
  readonly screenBoundsPx: ScreenBounds;
  getScreenRect(): ScreenRect | null;
  setUserScale(scale: number): void;
  dispose(): void;
  /** Video sprites only. */
  pausePlayback?(): void;
  resumePlayback?(): void;
  /** GLB pets only: names of the loaded clips. */
  readonly availableActions?: string[];
}

export const DEFAULT_DURATION_MS = 3000;
/** The longest reaction an action may ask for; longer ones are cut to it. */
export const MAX_DURATION_MS = 60_000;
/**
 * The size factors a manifest may ask for; others are brought into this range.
 * With the user's largest size (2) a sprite stays within 1560 CSS px.
 */
export const MANIFEST_SCALE_RANGE = { min: 0.1, max: 3 } as const;
/** Margin of the ground line and of walks from the window's edges. */
export const EDGE_MARGIN_PX = 60;
/** The ground line lies this far above the window's bottom edge. */
export const GROUND_OFFSET_PX = 100;

export function isVideoSprite(manifest: unknown): manifest is SpriteManifest {
  if (!manifest || typeof manifest !== "object") return false;
  const m = manifest as Record<string, unknown>;
  return m.version === 2 && m.assetType === "video_sprite";
}

const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
const finitePositive = (v: unknown): number | undefined =>
  typeof v === "number" && Number.isFinite(v) && v > 0 ? v : undefined;
/** A duration from the service: positive, at most `MAX_DURATION_MS`; nothing for anything else. */
const durationOf = (v: unknown): number | undefined => {
  const d = finitePositive(v);
  return d === undefined ? undefined : Math.min(d, MAX_DURATION_MS);
};
/** The sounds and voice lines whose addresses may be fetched: they play from the service's address. */
const urlMap = (v: unknown): Record<string, string> | undefined => {
  if (!v || typeof v !== "object" || Array.isArray(v)) return undefined;
  const out: Record<string, string> = {};
  for (const [k, u] of Object.entries(v)) if (typeof u === "string") out[k] = u;
  return fetchableEntries(out);
};

/** One action as the runtime uses it: unusable fields dropped, the duration always a positive number. */
export function normalizeAction(raw: unknown): SpriteAction {
  const a = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  return {
    alpha: text(a.alpha),
    alphaMp4: text(a.alphaMp4),
    poster: text(a.poster),
    durationMs: durationOf(a.durationMs) ?? DEFAULT_DURATION_MS,
    triggers: Array.isArray(a.triggers) ? a.triggers.filter((t): t is string => typeof t === "string") : [],
  };
}

/**
 * A video-sprite manifest with its fields checked, keeping the document's order of
 * actions, voice lines and sounds and every field it does not know: numbers
 * brought into their ranges, sounds and voice lines whose addresses may not be
 * fetched left out. Clip and poster addresses stay as they are; the media cache
 * refuses the ones it may not fetch, so a sprite made of them fails its load
 * with that reason. Throws on something that is not a video-sprite manifest.
 */
export function parseSpriteManifest(raw: unknown): SpriteManifest {
  if (!isVideoSprite(raw)) throw new Error("not a video sprite manifest");
  const m = raw as unknown as Record<string, unknown>;
  const actions: Record<string, SpriteAction> = {};
  if (m.actions && typeof m.actions === "object" && !Array.isArray(m.actions)) {
    for (const [name, a] of Object.entries(m.actions)) actions[name] = normalizeAction(a);
  }
  const scale = finitePositive(m.scale) === undefined ? undefined : manifestScale(m);
  return {
    ...m,
    version: 2,
    assetType: "video_sprite",
    defaultAction: text(m.defaultAction),
    scale,
    subjectKind: text(m.subjectKind),
    actions,
    voice: urlMap(m.voice),
    sfx: urlMap(m.sfx),
  };
}

/** "pet" (exactly) marks an animal; anything else is a human. */
export function subjectKindOf(manifest: { subjectKind?: unknown } | null | undefined): "pet" | "human" {
  return manifest?.subjectKind === "pet" ? "pet" : "human";
}

/** How long a reaction with this action lasts, ms. */
export function actionDurationMs(manifest: SpriteManifest, name: string): number {
  return durationOf(manifest.actions[name]?.durationMs) ?? DEFAULT_DURATION_MS;
}

/** The size factor a manifest asks for: 1 when missing or unusable, else held within `MANIFEST_SCALE_RANGE`. */
export function manifestScale(manifest: { scale?: unknown } | null | undefined): number {
  const s = finitePositive(manifest?.scale);
  return s === undefined ? 1 : Math.min(Math.max(s, MANIFEST_SCALE_RANGE.min), MANIFEST_SCALE_RANGE.max);
}
