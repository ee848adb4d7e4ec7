// The parts of the sprite's manifest and renderer that the behaviour uses.
// The sprite feature owns the full definitions; these are structural subsets
// of them, so either renderer (or a test double) can be handed in.

export interface SpriteAction {
  alpha?: string;
  durationMs?: number;
  triggers?: string[];
}

export interface SpriteManifest {
  defaultAction?: string;
  subjectKind?: string;
  actions: Record<string, SpriteAction>;
}

export interface ScreenBounds {
  halfW: number;
  halfH: number;
}

export interface ScreenRect {
  x: number;
  y: number;
  width: number;
  height: number;
  centerX: number;
  topY: number;
}

export interface SpriteRenderer {
  play(name: string, fade?: number): void;
  hasAction(name: string): boolean;
  setFacing(direction: number): void;
  setPositionPx(x: number, y: number): void;
  readonly worldX: number;
  readonly worldY: number;
  readonly screenBoundsPx: ScreenBounds;
  getScreenRect(): ScreenRect | null;
}
