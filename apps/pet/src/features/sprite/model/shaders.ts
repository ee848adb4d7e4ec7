// The stacked-alpha compositor's program: the colour lies in the top half of the
// video, its alpha as grey in the bottom half (read from the red channel).

export const STACKED_ALPHA_VERTEX = `
attribute vec2 p;
varying vec2 v;
void main() {
  v = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
  gl_Position = vec4(p, 0.0, 1.0);
}
`;

export const STACKED_ALPHA_FRAGMENT = `
precision mediump float;
uniform sampler2D t;
varying vec2 v;
void main() {
  vec3 c = texture2D(t, vec2(v.x, v.y * 0.5)).rgb;
  float a = texture2D(t, vec2(v.x, 0.5 + v.y * 0.5)).r;
  gl_FragColor = vec4(c * a, a);
}
`;

/** The four corners drawn as a triangle strip over the whole canvas. */
export const QUAD_STRIP = [-1, -1, 1, -1, -1, 1, 1, 1];

/** The canvas's drawing size for a stacked video: its width and half its height. */
export function stackedCanvasSize(videoW: number, videoH: number): { width: number; height: number } {
  return { width: videoW, height: Math.round(videoH / 2) };
}
