import type { SpriteManifest } from "./sprite";

export const DEFAULT_DURATION_MS = 3000;

export type SubjectKind = "pet" | "human";

/** One manifest action as the behaviour reads it. */
export interface ActionInfo {
  name: string;
  /** Has a non-empty `alpha` clip. */
  hasAlpha: boolean;
  durationMs: number;
  triggers: readonly string[];
}

function durationFrom(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) && v > 0 ? v : DEFAULT_DURATION_MS;
}

/**
 * The manifest's actions in document order. Only own entries are read, so an
 * action called "constructor" or "__proto__" is an action like any other and a
 * missing one never resolves to something inherited.
 */
export function readActions(manifest: SpriteManifest | null | undefined): ActionInfo[] {
  const actions = manifest?.actions;
  if (!actions || typeof actions !== "object") return [];
  const out: ActionInfo[] = [];
  for (const [name, raw] of Object.entries(actions)) {
    const a = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
    out.push({
      name,
      hasAlpha: typeof a.alpha === "string" && a.alpha !== "",
      durationMs: durationFrom(a.durationMs),
      triggers: Array.isArray(a.triggers) ? a.triggers.filter((t): t is string => typeof t === "string") : [],
    });
  }
  return out;
}

export function subjectKindOf(manifest: SpriteManifest | null | undefined): SubjectKind {
  return manifest?.subjectKind === "pet" ? "pet" : "human";
}

/** The action a sprite rests with when nothing else is going on. */
export function idleActionFor(manifest: SpriteManifest | null | undefined, actions = readActions(manifest)): string {
  const withAlpha = new Set(actions.filter((a) => a.hasAlpha).map((a) => a.name));
  const def = typeof manifest?.defaultAction === "string" && manifest.defaultAction !== "" ? manifest.defaultAction : undefined;
  if (def !== undefined && withAlpha.has(def)) return def;
  if (withAlpha.has("walk")) return "walk";
  if (withAlpha.has("idle")) return "idle";
  const first = withAlpha.values().next();
  if (!first.done) return first.value;
  return def ?? "idle";
}
