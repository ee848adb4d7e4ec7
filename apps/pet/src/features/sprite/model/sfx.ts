// Which actions may have a sound for humans and animals, whether it loops and how loud it is.

export interface SfxEntry {
  loop: boolean;
  gain: number;
}

export const HUMAN_SFX: Readonly<Record<string, SfxEntry>> = {
  sleep: { loop: true, gain: 0.5 },
  drink_water: { loop: false, gain: 0.7 },
  clap: { loop: false, gain: 0.5 },
  walk: { loop: true, gain: 0.22 },
};

export const PET_SFX: Readonly<Record<string, SfxEntry>> = {
  idle: { loop: true, gain: 0.32 },
  lie_down: { loop: true, gain: 0.3 },
  sleep: { loop: true, gain: 0.5 },
  drink_water: { loop: false, gain: 0.7 },
  walk: { loop: true, gain: 0.25 },
  jump: { loop: false, gain: 0.5 },
  play: { loop: false, gain: 0.5 },
  pounce: { loop: false, gain: 0.55 },
  zoomies: { loop: false, gain: 0.6 },
  scratch: { loop: false, gain: 0.45 },
  sniff: { loop: false, gain: 0.4 },
};

export function sfxEntry(subjectKind: string | undefined, action: string): SfxEntry | undefined {
  const table = subjectKind === "pet" ? PET_SFX : HUMAN_SFX;
  return Object.hasOwn(table, action) ? table[action] : undefined;
}

/** Limited to 0..1; anything that is not a finite number counts as 0 (silent). */
export function clamp01(v: number): number {
  if (typeof v !== "number" || !Number.isFinite(v)) return 0;
  return Math.min(1, Math.max(0, v));
}
