// Draws the current frame of a stacked-alpha video into a canvas with its transparency.
import { QUAD_STRIP, STACKED_ALPHA_FRAGMENT, STACKED_ALPHA_VERTEX, stackedCanvasSize } from "../model/shaders";

export class StackedAlphaCompositor {
  private source: HTMLVideoElement | null = null;
  private raf = 0;
  /** The video whose frame callback is pending, and that callback's handle. */
  private vfcVideo: HTMLVideoElement | null = null;
  private vfc = 0;
  private lastTime = -1;
  private disposed = false;

  private constructor(
    readonly canvas: HTMLCanvasElement,
    private readonly gl: WebGLRenderingContext,
    private readonly program: WebGLProgram,
    private readonly buffer: WebGLBuffer,
    private readonly texture: WebGLTexture,
  ) {}

  /** A compositor on the canvas, or null where WebGL or the program is not available. */
  static create(canvas: HTMLCanvasElement): StackedAlphaCompositor | null {
    let gl: WebGLRenderingContext | null = null;
    try {
      gl = canvas.getContext("webgl", { alpha: true, premultipliedAlpha: true, antialias: false });
    } catch {
      gl = null;
    }
    if (!gl) return null;
    const program = buildProgram(gl);
    if (!program) return null;
    gl.useProgram(program);
    const buffer = gl.createBuffer();
    const texture = gl.createTexture();
    if (!buffer || !texture) return null;
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(QUAD_STRIP), gl.STATIC_DRAW);
    const p = gl.getAttribLocation(program, "p");
    gl.enableVertexAttribArray(p);
    gl.vertexAttribPointer(p, 2, gl.FLOAT, false, 0, 0);
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    return new StackedAlphaCompositor(canvas, gl, program, buffer, texture);
  }

  get running(): boolean {
    return this.raf !== 0 || this.vfcVideo !== null;
  }

  get glSource(): HTMLVideoElement | null {
    return this.source;
  }

  setSource(video: HTMLVideoElement | null): void {
    const wasRunning = this.running;
    if (wasRunning) this.stop();
    this.source = video;
    this.lastTime = -1;
    if (wasRunning) this.start();
  }

  /**
   * Draws each new frame of the source. Where the video announces its frames,
   * the compositor wakes only for them (the clip's own rate, nothing while the
   * video is paused); elsewhere an animation-frame loop skips unchanged frames.
   */
  start(): void {
    const v = this.source;
    // Nothing to draw yet: no loop until a clip is set.
    if (this.disposed || this.running || !v) return;
    if (v && typeof v.requestVideoFrameCallback === "function") {
      const onFrame = () => {
        if (this.disposed || this.vfcVideo !== v) return;
        this.draw();
        this.vfc = v.requestVideoFrameCallback(onFrame);
      };
      this.vfcVideo = v;
      this.vfc = v.requestVideoFrameCallback(onFrame);
      // A frame that arrived before the callback was armed is drawn now.
      this.draw();
      return;
    }
    const frame = () => {
      if (this.disposed) {
        this.raf = 0;
        return;
      }
      this.raf = requestAnimationFrame(frame);
      this.draw();
    };
    this.raf = requestAnimationFrame(frame);
  }

  stop(): void {
    if (this.raf) cancelAnimationFrame(this.raf);
    this.raf = 0;
    if (this.vfcVideo) {
      try {
        this.vfcVideo.cancelVideoFrameCallback(this.vfc);
      } catch {
        // the video is gone; its callback with it
      }
    }
    this.vfcVideo = null;
    this.vfc = 0;
  }

  /** Sizes the canvas to the picture of its source video (half the video's height). */
  syncSize(video: HTMLVideoElement): void {
    if (video !== this.source) return;
    const { width, height } = stackedCanvasSize(video.videoWidth, video.videoHeight);
    if (width > 0 && height > 0 && (this.canvas.width !== width || this.canvas.height !== height)) {
      this.canvas.width = width;
      this.canvas.height = height;
      this.lastTime = -1;
    }
  }

  private draw(): void {
    const v = this.source;
    if (!v || v.readyState < 2 || v.videoWidth === 0) return;
    // Drawing the frame that is already on the canvas again would only cost a repaint.
    if (v.currentTime === this.lastTime) return;
    this.lastTime = v.currentTime;
    const gl = this.gl;
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB, gl.RGB, gl.UNSIGNED_BYTE, v);
    gl.viewport(0, 0, this.canvas.width, this.canvas.height);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  }

  /** Stops and frees the GPU objects and the context itself (contexts are a scarce resource). */
  dispose(): void {
    this.disposed = true;
    this.stop();
    this.source = null;
    const gl = this.gl;
    try {
      gl.deleteTexture(this.texture);
      gl.deleteBuffer(this.buffer);
      gl.deleteProgram(this.program);
      gl.getExtension("WEBGL_lose_context")?.loseContext();
    } catch {
      // a lost context has nothing left to free
    }
  }
}

function compile(gl: WebGLRenderingContext, type: number, source: string): WebGLShader | null {
  const s = gl.createShader(type);
  if (!s) return null;
  gl.shaderSource(s, source);
  gl.compileShader(s);
  if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) {
    gl.deleteShader(s);
    return null;
  }
  return s;
}

function buildProgram(gl: WebGLRenderingContext): WebGLProgram | null {
  const vs = compile(gl, gl.VERTEX_SHADER, STACKED_ALPHA_VERTEX);
  const fs = compile(gl, gl.FRAGMENT_SHADER, STACKED_ALPHA_FRAGMENT);
  const program = gl.createProgram();
  if (!vs || !fs || !program) return null;
  gl.attachShader(program, vs);
  gl.attachShader(program, fs);
  gl.linkProgram(program);
  gl.deleteShader(vs);
  gl.deleteShader(fs);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    gl.deleteProgram(program);
    return null;
  }
  return program;
}
