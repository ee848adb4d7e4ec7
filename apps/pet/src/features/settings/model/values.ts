// Values announced by the settings window arrive as untyped event payloads;
// each is checked and brought into range before it reaches the overlay's
// store, so a malformed or hostile event cannot make the sprite vanish or
// feed NaN into playback.

export const PERSONALITIES = ["quiet", "normal", "lively"] as const;

type Rule = (value: unknown) => { ok: true; value: unknown } | { ok: false };

const bool: Rule = (v) => (typeof v === "boolean" ? { ok: true, value: v } : { ok: false });
const range =
  (lo: number, hi: number): Rule =>
  (v) =>
    typeof v === "number" && Number.isFinite(v) ? { ok: true, value: Math.min(hi, Math.max(lo, v)) } : { ok: false };
const oneOf =
  (values: readonly string[]): Rule =>
  (v) =>
    typeof v === "string" && values.includes(v) ? { ok: true, value: v } : { ok: false };

/** Store keys the overlay follows, with the shape their value must have. */
export const OVERLAY_VALUE_RULES: Record<string, Rule> = {
  petScale: range(0.2, 2),
  allowPetInteraction: bool,
  allowRoaming: bool,
  followMouse: bool,
  followMouseGaze: bool,
  personality: oneOf(PERSONALITIES),
  windowPerch: bool,
  allowReminders: bool,
  voiceVolume: range(0, 1),
  sfxVolume: range(0, 1),
};

/** The value to store for `key`, or undefined when the payload must be dropped. */
export function sanitizeOverlayValue(key: string, value: unknown): unknown {
  const rule = Object.prototype.hasOwnProperty.call(OVERLAY_VALUE_RULES, key) ? OVERLAY_VALUE_RULES[key] : undefined;
  if (!rule) return undefined;
  const r = rule(value);
  return r.ok ? r.value : undefined;
}
