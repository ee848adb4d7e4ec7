import { normalizeAction, type SpriteManifest, subjectKindOf } from "../../sprite";

export type SubjectKind = ReturnType<typeof subjectKindOf>;
export { subjectKindOf };

/** One manifest action as the behaviour reads it. */
export interface ActionInfo {
  name: string;
  /** Has a clip the runtime plays: a WebM with alpha, or else a stacked-alpha MP4. */
  hasClip: boolean;
  durationMs: number;
  triggers: readonly string[];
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
  // Normalised again: the overlay may hand over a manifest as the service sent it.
  for (const [name, raw] of Object.entries(actions)) {
    const a = normalizeAction(raw);
    out.push({ name, hasClip: !!(a.alpha || a.alphaMp4), durationMs: a.durationMs, triggers: a.triggers });
  }
  return out;
}

/** The action a sprite rests with when nothing else is going on. */
export function idleActionFor(manifest: SpriteManifest | null | undefined, actions = readActions(manifest)): string {
  const withAlpha = new Set(actions.filter((a) => a.hasClip).map((a) => a.name));
  const def = typeof manifest?.defaultAction === "string" && manifest.defaultAction !== "" ? manifest.defaultAction : undefined;
  if (def !== undefined && withAlpha.has(def)) return def;
  if (withAlpha.has("walk")) return "walk";
  if (withAlpha.has("idle")) return "idle";
  const first = withAlpha.values().next();
  if (!first.done) return first.value;
  return def ?? "idle";
}
