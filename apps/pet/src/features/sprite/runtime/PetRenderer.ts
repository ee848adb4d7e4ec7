// Draws a legacy GLB pet with three.js in a transparent canvas over the whole overlay.
import * as THREE from "three";
import { GLTFLoader, type GLTF } from "three/examples/jsm/loaders/GLTFLoader.js";
import { cacheGlbAsset } from "../api/mediaCache";
import { glbCacheSlug } from "../model/cacheNames";
import { STILL_CANVAS_ATTRIBUTE } from "../model/canvasHints";
import { FrameLoop } from "../model/frameLoop";
import { cameraSpan, chooseClip, petFacing, PX_PER_UNIT } from "../model/pet";
import { manifestScale, type PetManifest, type RendererOptions, type ScreenBounds, type ScreenRect, type SpriteRenderer } from "../model/manifest";
import { animationFrames } from "./frames";

/** Loads the bytes of a cached GLB file; tests pass their own. */
export type GlbSource = (url: string, key: string) => Promise<ArrayBuffer>;

export const cachedGlb: GlbSource = async (url, key) => {
  const local = await cacheGlbAsset(url, key);
  const res = await fetch(local);
  if (!res.ok) throw new Error(`cached model unreadable: ${res.status}`);
  return res.arrayBuffer();
};

export class PetRenderer implements SpriteRenderer<PetManifest> {
  readonly scene = new THREE.Scene();
  readonly renderer: THREE.WebGLRenderer;
  readonly camera = new THREE.OrthographicCamera(-1, 1, 1, -1, 0.1, 100);
  private readonly loader = new GLTFLoader();
  readonly root = new THREE.Group();
  private skinnedRoot: THREE.Object3D | null = null;
  private mixer: THREE.AnimationMixer | null = null;
  private readonly actions = new Map<string, THREE.AnimationAction>();
  private current: string | null = null;
  private readonly loop = new FrameLoop(animationFrames, (_t, dt) => this.frame(dt));
  private disposed = false;
  private manifest: PetManifest | null = null;
  private userScale: number;
  private facing: 1 | -1 = 1;
  private _worldX = 0;
  private _worldY = 0;
  private readonly onResize = () => this.resize();

  constructor(
    private readonly container: HTMLElement,
    private readonly options: RendererOptions = {},
    private readonly source: GlbSource = cachedGlb,
  ) {
    this.userScale = options.userScale ?? 1;
    this.renderer = new THREE.WebGLRenderer({ alpha: true, antialias: true, premultipliedAlpha: false });
    this.renderer.setClearColor(0x000000, 0);
    this.renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
    this.renderer.outputColorSpace = THREE.SRGBColorSpace;
    const canvas = this.renderer.domElement;
    Object.assign(canvas.style, { position: "absolute", left: "0", top: "0", pointerEvents: "none" });
    this.camera.position.set(0, 0, 10);
    this.camera.lookAt(0, 0, 0);
    this.setupLights();
    this.scene.add(this.root);
    this.resize();
    container.append(canvas);
    window.addEventListener("resize", this.onResize);
  }

  get worldX(): number {
    return this._worldX;
  }

  get worldY(): number {
    return this._worldY;
  }

  get screenBoundsPx(): ScreenBounds {
    return { halfW: window.innerWidth / 2, halfH: window.innerHeight / 2 };
  }

  get availableActions(): string[] {
    return [...this.actions.keys()];
  }

  get currentAction(): string | null {
    return this.current;
  }

  private setupLights(): void {
    this.scene.add(new THREE.HemisphereLight(0xffffff, 0x444455, 1.1));
    const key = new THREE.DirectionalLight(0xffffff, 1.6);
    key.position.set(2, 4, 5);
    const fill = new THREE.DirectionalLight(0xbfd4ff, 0.5);
    fill.position.set(-3, 1, 2);
    for (const light of [key, fill]) {
      light.target.position.set(0, 0, 0);
      this.scene.add(light, light.target);
    }
  }

  private resize(): void {
    const w = window.innerWidth;
    const h = window.innerHeight;
    this.renderer.setSize(w, h);
    const { halfW, halfH } = cameraSpan(w, h);
    Object.assign(this.camera, { left: -halfW, right: halfW, top: halfH, bottom: -halfH });
    this.camera.updateProjectionMatrix();
    this.renderOnce();
  }

  private applyScale(): void {
    const s = manifestScale(this.manifest) * this.userScale;
    this.root.scale.set(s * this.facing, s, s);
  }

  setUserScale(scale: number): void {
    this.userScale = scale;
    this.applyScale();
    this.loop.redraw();
  }

  private parse(bytes: ArrayBuffer): Promise<GLTF> {
    return this.loader.parseAsync(bytes, "");
  }

  async load(manifest: PetManifest): Promise<void> {
    try {
      this.manifest = manifest;
      if (typeof manifest.glb !== "string" || !manifest.glb) throw new Error("pet manifest has no model");
      const slug = glbCacheSlug(manifest);
      const gltf = await this.parse(await this.source(manifest.glb, `${slug}_base`));
      if (this.disposed) return;
      const model = gltf.scene;
      // Measured before it joins `root`, so the box is in root's own frame
      // wherever root stands (a pet placed before its load stands there too).
      model.updateMatrixWorld(true);
      const box = new THREE.Box3().setFromObject(model);
      if (!box.isEmpty()) {
        const center = box.getCenter(new THREE.Vector3());
        model.position.x -= center.x;
        model.position.y -= box.min.y;
      }
      this.root.add(model);
      this.skinnedRoot = model;
      this.applyScale();
      this.mixer = new THREE.AnimationMixer(model);
      for (const [name, anim] of Object.entries(manifest.animations ?? {})) {
        if (!anim || typeof anim.url !== "string" || !anim.url) continue;
        try {
          const clip = await this.loadClip(slug, name, anim.url, anim.clip);
          if (this.disposed) return;
          if (clip) this.actions.set(name, this.mixer.clipAction(clip));
        } catch (e) {
          console.warn(`[PetRenderer] action "${name}" failed to load, skipping`, e);
        }
      }
      this.play("idle");
      this.start();
      this.options.onReady?.();
    } catch (e) {
      this.options.onError?.(e);
      throw e;
    }
  }

  private async loadClip(slug: string, name: string, url: string, clipName?: string): Promise<THREE.AnimationClip | null> {
    const gltf = await this.parse(await this.source(url, `${slug}_${name}`));
    const chosen = chooseClip(gltf.animations ?? [], clipName);
    if (!chosen) return null;
    const copy = chosen.clone();
    copy.name = name;
    return copy;
  }

  play(name: string, fade = 0.25): void {
    const key = this.actions.has(name) ? name : "idle";
    const next = this.actions.get(key);
    if (!next || key === this.current) return;
    next.reset();
    next.enabled = true;
    next.setEffectiveWeight(1);
    next.play();
    const prev = this.current ? this.actions.get(this.current) : undefined;
    if (prev) prev.crossFadeTo(next, fade, false);
    this.current = key;
    this.loop.redraw();
  }

  hasAction(name: string): boolean {
    return this.actions.has(name);
  }

  setFacing(direction: number): void {
    const f = petFacing(this.manifest?.faceDir, direction);
    if (f === this.facing) return;
    this.facing = f;
    this.applyScale();
    this.loop.redraw();
  }

  setPositionPx(x: number, y: number): void {
    this._worldX = x;
    this._worldY = y;
    this.root.position.set(x / PX_PER_UNIT, y / PX_PER_UNIT, 0);
    this.loop.redraw();
  }

  private worldToScreen(v: THREE.Vector3): { x: number; y: number } {
    const p = v.clone().project(this.camera);
    return { x: ((p.x + 1) / 2) * window.innerWidth, y: ((1 - p.y) / 2) * window.innerHeight };
  }

  getScreenRect(): ScreenRect | null {
    if (!this.skinnedRoot) return null;
    const box = new THREE.Box3().setFromObject(this.root);
    if (box.isEmpty()) return null;
    const a = this.worldToScreen(new THREE.Vector3(box.min.x, box.max.y, 0));
    const b = this.worldToScreen(new THREE.Vector3(box.max.x, box.min.y, 0));
    const x = Math.min(a.x, b.x);
    const y = Math.min(a.y, b.y);
    const width = Math.abs(b.x - a.x);
    const height = Math.abs(b.y - a.y);
    return { x, y, width, height, centerX: x + width / 2, topY: y };
  }

  private renderOnce(): void {
    if (!this.disposed) this.renderer.render(this.scene, this.camera);
  }

  private start(): void {
    this.loop.start();
  }

  private frame(dt: number): void {
    this.mixer?.update(dt);
    this.renderOnce();
  }

  /** True between `pausePlayback` and `resumePlayback`. */
  get playbackPaused(): boolean {
    return this.loop.isHeld;
  }

  /**
   * The pet holds its pose: no animation frames and no drawing until
   * `resumePlayback`, which goes on from the same pose. One last frame puts
   * whatever changed since the previous one on screen.
   */
  pausePlayback(): void {
    this.loop.setHeld(true);
    this.loop.redraw();
    this.renderer.domElement.setAttribute(STILL_CANVAS_ATTRIBUTE, "");
  }

  resumePlayback(): void {
    this.loop.setHeld(false);
    this.renderer.domElement.removeAttribute(STILL_CANVAS_ATTRIBUTE);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.loop.dispose();
    window.removeEventListener("resize", this.onResize);
    this.mixer?.stopAllAction();
    this.scene.traverse((obj) => {
      const mesh = obj as THREE.Mesh;
      mesh.geometry?.dispose();
      const materials = Array.isArray(mesh.material) ? mesh.material : mesh.material ? [mesh.material] : [];
      for (const m of materials) {
        for (const value of Object.values(m)) if (value instanceof THREE.Texture) value.dispose();
        m.dispose();
      }
    });
    this.renderer.dispose();
    this.renderer.forceContextLoss();
    const canvas = this.renderer.domElement;
    if (canvas.parentNode === this.container) this.container.removeChild(canvas);
  }
}
