// The fields the settings page writes straight into the settings document.

export interface Profile {
  nickname: string;
  birthday: string;
  anniversary: string;
  customReminderText: string;
  weatherCity: string;
  customReminderMins: number;
  speakLines: boolean;
  hourlyChime: boolean;
  allowTelemetry: boolean;
}

export type ProfileKey = keyof Profile;
export type ProfileTextKey = "nickname" | "birthday" | "anniversary" | "customReminderText" | "weatherCity";

export const defaultProfile: Profile = {
  nickname: "",
  birthday: "",
  anniversary: "",
  customReminderText: "",
  weatherCity: "",
  customReminderMins: 0,
  speakLines: false,
  hourlyChime: false,
  allowTelemetry: true,
};

export const REMINDER_MINS_MAX = 720;

const text = (v: unknown) => (v === undefined || v === null ? "" : String(v));

/** The profile as the document holds it; anything missing keeps its default. */
export function readProfile(doc: unknown): Profile {
  const d = doc !== null && typeof doc === "object" ? (doc as Record<string, unknown>) : {};
  const mins = d.customReminderMins;
  return {
    nickname: text(d.nickname),
    birthday: text(d.birthday),
    anniversary: text(d.anniversary),
    customReminderText: text(d.customReminderText),
    weatherCity: text(d.weatherCity),
    customReminderMins: typeof mins === "number" && Number.isFinite(mins) && mins !== 0 ? mins : 0,
    speakLines: !!d.speakLines,
    hourlyChime: !!d.hourlyChime,
    allowTelemetry: d.allowTelemetry !== false,
  };
}

// Dates and the city lose surrounding spaces as they are typed; the other
// texts are kept exactly as typed.
const trimmed: ReadonlySet<ProfileTextKey> = new Set(["birthday", "anniversary", "weatherCity"]);

/** The value stored for what was typed into a text field. */
export function textFieldValue(key: ProfileTextKey, typed: string): string {
  return trimmed.has(key) ? typed.trim() : typed;
}

/** The reminder interval stored while typing: empty or not a number counts as 0. */
export function reminderMinsValue(typed: string | number): number {
  const n = typeof typed === "number" ? typed : typed.trim() === "" ? NaN : Number(typed);
  return Number.isFinite(n) ? n : 0;
}

/** The reminder interval the field settles on when it loses the focus. */
export function clampReminderMins(value: number): number {
  return Math.min(REMINDER_MINS_MAX, Math.max(0, Number.isFinite(value) ? value : 0));
}
