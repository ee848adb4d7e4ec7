// Choosing which sprite the overlay shows, and building its renderer and
// controller so that a load overtaken by a newer one (a reload, a quick change
// of the active sprite, a second mount) never leaves anything behind.

export type LoadStatus = "checking" | "loading" | "ready" | "error" | "needs-activation";

export interface StartupSprite<M = unknown> {
  id: string;
  manifest: M;
  kind: "sprite" | "pet";
  offline?: boolean;
}

export interface StartupSources<M = unknown> {
  getToken(): Promise<string | null>;
  getSelectedSpriteId(): Promise<string | null>;
  loadSpriteManifest(id: string): Promise<{ manifest: M; offline: boolean }>;
  fetchActiveSprite(): Promise<{ id: string; manifest: M } | null>;
  cacheSpriteManifest(id: string, manifest: M): Promise<void>;
  getSelectedPetId(): Promise<string | null>;
  fetchPetManifest(id: string): Promise<M>;
}

export async function resolveStartupSprite<M>(src: StartupSources<M>): Promise<StartupSprite<M> | null> {
  if (!(await src.getToken())) return null;
  const selected = await src.getSelectedSpriteId();
  if (selected) {
    const { manifest, offline } = await src.loadSpriteManifest(selected);
    return { id: selected, manifest, kind: "sprite", offline };
  }
  const active = await src.fetchActiveSprite().catch(() => null);
  if (active) {
    await src.cacheSpriteManifest(active.id, active.manifest);
    return { id: active.id, manifest: active.manifest, kind: "sprite" };
  }
  const pet = await src.getSelectedPetId();
  if (pet) return { id: pet, manifest: await src.fetchPetManifest(pet), kind: "pet" };
  return null;
}

export function errorText(e: unknown, fallback: string): string {
  if (e instanceof Error && e.message) return e.message;
  if (typeof e === "string" && e) return e;
  if (e && typeof e === "object" && typeof (e as { message?: unknown }).message === "string" && (e as { message: string }).message)
    return (e as { message: string }).message;
  return fallback;
}

/** Settings the loader reads from the file at load time. */
export interface FileSettings {
  homeX: number | null;
  locked: boolean;
  opacity: number | null;
  nickname: string;
  secondSpriteId: string | null;
}

export function readFileSettings(app: unknown): FileSettings {
  const o = app && typeof app === "object" ? (app as Record<string, unknown>) : {};
  const homeX = typeof o.homeX === "number" && Number.isFinite(o.homeX) ? o.homeX : null;
  const opacity = typeof o.petOpacity === "number" && Number.isFinite(o.petOpacity) ? Math.min(1, Math.max(0.3, o.petOpacity)) : null;
  const nickname = typeof o.nickname === "string" ? o.nickname.trim() : "";
  const second = typeof o.secondSpriteId === "string" && o.secondSpriteId !== "" ? o.secondSpriteId : null;
  return { homeX, locked: o.lockPosition === true, opacity, nickname, secondSpriteId: second };
}

/** Hands out load tickets; only the newest ticket of a live page may act. */
export class LoadGate {
  private generation = 0;
  private disposed = false;

  next(): () => boolean {
    const mine = ++this.generation;
    return () => !this.disposed && mine === this.generation;
  }

  dispose(): void {
    this.disposed = true;
  }

  get isDisposed(): boolean {
    return this.disposed;
  }
}
