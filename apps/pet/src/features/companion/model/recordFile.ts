// What makes the companion file unusable, and the name its bytes are kept
// under before a new record replaces it: a user who finds the bond level back
// at 1 can still find (and mend) the old record beside the new one.

/** Whether the file's bytes hold a JSON object, as the store facility needs to open it. */
export function holdsJsonObject(bytes: Uint8Array): boolean {
  let text: string;
  try {
    text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return false;
  }
  try {
    const v: unknown = JSON.parse(text.replace(/^\uFEFF/, ""));
    return typeof v === "object" && v !== null && !Array.isArray(v);
  } catch {
    return false;
  }
}

const isCount = (v: unknown) => typeof v === "number" && Number.isInteger(v) && v >= 0;
const isText = (v: unknown) => typeof v === "string";

/**
 * True when the stored value can be used as it is: nothing stored yet, or a
 * record whose every known field has its type. Anything else would be read
 * with defaults in places, and the next write would lose what it held.
 */
export function isIntactRecord(stored: unknown): boolean {
  if (stored === undefined) return true;
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return false;
  const o = stored as Record<string, unknown>;
  if (typeof o.firstDay !== "string" || o.firstDay === "") return false;
  if (!isCount(o.days) || !isCount(o.interactions) || !isText(o.lastDay)) return false;
  if (!Array.isArray(o.log) || !o.log.every((x) => !!x && typeof x === "object" && isText(x.t) && isText(x.e))) return false;
  if (o.counters !== undefined) {
    if (!o.counters || typeof o.counters !== "object" || Array.isArray(o.counters)) return false;
    if (!Object.values(o.counters).every(isCount)) return false;
  }
  if (o.todayDate !== undefined && !isText(o.todayDate)) return false;
  if (o.todayCount !== undefined && !isCount(o.todayCount)) return false;
  return true;
}

const pad = (n: number) => String(n).padStart(2, "0");

/**
 * The name the unusable bytes of `fileName` are kept under: the local date and
 * time of the finding, and a number from the second try on (two findings in
 * one second never share a name).
 */
export function unreadableCopyName(fileName: string, now: Date, attempt = 0): string {
  const day = `${String(now.getFullYear()).padStart(4, "0")}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  const time = `${pad(now.getHours())}${pad(now.getMinutes())}${pad(now.getSeconds())}`;
  return `${fileName}.unreadable-${day}-${time}${attempt > 0 ? `-${attempt + 1}` : ""}`;
}
