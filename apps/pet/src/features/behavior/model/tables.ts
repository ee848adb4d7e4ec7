import type { SubjectKind } from "./actions";

/** An action and its weight in a weighted draw. */
export interface WeightedRow {
  action: string;
  weight: number;
}

type Rows = readonly WeightedRow[];

const rows = (...pairs: [string, number][]): Rows => pairs.map(([action, weight]) => ({ action, weight }));

/** First hour of each band of the day; a band runs up to the next one's start. */
export const AMBIENT_BAND_STARTS = [0, 6, 9, 12, 14, 18, 22] as const;

export function ambientBandOf(hour: number): number {
  let band = 0;
  for (let i = 0; i < AMBIENT_BAND_STARTS.length; i++) if (hour >= AMBIENT_BAND_STARTS[i]) band = i;
  return band;
}

/** Ambient rows per kind, one list per band of `AMBIENT_BAND_STARTS`. */
export const AMBIENT_TABLE: Readonly<Record<SubjectKind, readonly Rows[]>> = {
  human: [
    rows(["yawn", 3], ["sit", 2], ["scratch_head", 1]),
    rows(["stretch", 3], ["greet_morning", 2], ["wave", 1], ["yawn", 2], ["scratch_head", 2]),
    rows(["think", 3], ["scratch_head", 3], ["fiddle_hair", 3], ["peek", 2], ["nod", 1], ["sit", 1]),
    rows(["sit", 3], ["yawn", 2], ["drink_water", 1], ["fiddle_hair", 2], ["comfort", 1]),
    rows(["think", 2], ["peek", 2], ["scratch_head", 3], ["fiddle_hair", 3], ["clap", 1], ["comfort", 1]),
    rows(["sit", 2], ["yawn", 2], ["think", 2], ["fiddle_hair", 2], ["scratch_head", 2]),
    rows(["yawn", 3], ["stretch", 2], ["sit", 2], ["wave_bye", 1]),
  ],
  pet: [
    rows(["yawn", 2], ["groom", 2], ["scratch", 1], ["lie_down", 2]),
    rows(["stretch", 3], ["greet_morning", 2], ["tail_wag", 2], ["yawn", 2], ["look_around", 1]),
    rows(["look_around", 3], ["tail_wag", 2], ["sniff", 2], ["scratch", 2], ["sit", 1]),
    rows(["sit", 2], ["yawn", 2], ["groom", 2], ["drink_water", 1], ["lie_down", 2]),
    rows(["look_around", 2], ["sniff", 2], ["groom", 2], ["scratch", 2], ["play", 1], ["tail_wag", 2]),
    rows(["sit", 2], ["yawn", 2], ["look_around", 2], ["groom", 2], ["scratch", 1]),
    rows(["yawn", 3], ["stretch", 2], ["lie_down", 2], ["groom", 1]),
  ],
};

/** Appended to any band while memory use is at or above `AMBIENT_LOAD_PERCENT`. */
export const AMBIENT_LOAD_ROWS: Readonly<Record<SubjectKind, Rows>> = {
  human: rows(["cheer", 2], ["clap", 2], ["surprised", 2]),
  pet: rows(["alert", 2], ["tail_wag", 2], ["jump", 1]),
};

export const AMBIENT_LOAD_PERCENT = 80;

// Looked up by action names from the manifest, hence Maps.
export const FOLLOW_UPS: Readonly<Record<SubjectKind, ReadonlyMap<string, readonly string[]>>> = {
  human: new Map([
    ["yawn", ["stretch", "sit"]],
    ["stretch", ["sit", "yawn"]],
    ["think", ["nod", "scratch_head"]],
    ["sit", ["yawn", "think"]],
    ["peek", ["wave", "think"]],
    ["scratch_head", ["think", "yawn"]],
    ["fiddle_hair", ["peek", "think"]],
    ["nod", ["think"]],
    ["comfort", ["sit"]],
  ]),
  pet: new Map([
    ["yawn", ["stretch", "lie_down", "sit"]],
    ["stretch", ["sit", "lie_down"]],
    ["look_around", ["sniff", "sit"]],
    ["sniff", ["look_around", "groom"]],
    ["sit", ["groom", "yawn", "scratch"]],
    ["scratch", ["groom", "sit"]],
    ["lie_down", ["yawn"]],
    ["groom", ["sit"]],
    ["play", ["tail_wag", "sit"]],
    ["tail_wag", ["look_around"]],
  ]),
};

export const GLANCE_KEYS: Readonly<Record<SubjectKind, readonly string[]>> = {
  human: ["peek", "nod", "wave", "think"],
  pet: ["look_around", "sniff", "tail_wag", "stretch"],
};

export const HEADPAT_KEYS: Readonly<Record<SubjectKind, readonly string[]>> = {
  human: ["peek", "comfort", "heart_hands", "nod", "wave"],
  pet: ["tail_wag", "roll", "groom", "sit", "stretch"],
};

export const DRAG_KEYS: readonly string[] = ["surprised", "peek", "alert", "jump"];
export const RECALL_GREETING_KEYS: readonly string[] = ["wave", "tail_wag", "nod", "jump"];
export const GAZE_CLIPS: readonly string[] = ["look_up", "look_down", "look_side"];

export type Personality = "quiet" | "normal" | "lively";

export function personalityOf(value: unknown): Personality {
  return value === "quiet" || value === "lively" ? value : "normal";
}

export const PERSONALITY_AMBIENT_SCALE: Readonly<Record<Personality, number>> = { quiet: 1.6, normal: 1, lively: 0.7 };
export const PERSONALITY_WALK_SCALE: Readonly<Record<Personality, number>> = { quiet: 1.8, normal: 1, lively: 0.6 };
