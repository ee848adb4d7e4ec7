// A tiny anti-aliased rasteriser: enough shapes to draw a cartoon character
// without any image library, so the sample sprite builds from code alone and
// the same source always yields the same pixels.

export class Canvas {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    // Premultiplied RGBA in 0..1; compositing stays exact until the final export.
    this.px = new Float32Array(width * height * 4);
  }

  // Runs `coverage(x, y)` (pixel centre) over a clipped box and blends the colour.
  fill(x0, y0, x1, y1, color, coverage) {
    const [r, g, b, a = 1] = color;
    const xs = Math.max(0, Math.floor(x0)), xe = Math.min(this.width - 1, Math.ceil(x1));
    const ys = Math.max(0, Math.floor(y0)), ye = Math.min(this.height - 1, Math.ceil(y1));
    for (let y = ys; y <= ye; y++) {
      for (let x = xs; x <= xe; x++) {
        const c = coverage(x + 0.5, y + 0.5);
        if (c <= 0) continue;
        const sa = Math.min(1, c) * a;
        const i = (y * this.width + x) * 4;
        const k = 1 - sa;
        this.px[i] = r * sa + this.px[i] * k;
        this.px[i + 1] = g * sa + this.px[i + 1] * k;
        this.px[i + 2] = b * sa + this.px[i + 2] * k;
        this.px[i + 3] = sa + this.px[i + 3] * k;
      }
    }
  }

  ellipse(cx, cy, rx, ry, rot, color) {
    if (rx <= 0 || ry <= 0) return;
    const cos = Math.cos(rot), sin = Math.sin(rot);
    const m = Math.max(rx, ry) + 1;
    this.fill(cx - m, cy - m, cx + m, cy + m, color, (px, py) => {
      const dx = px - cx, dy = py - cy;
      const lx = dx * cos + dy * sin, ly = -dx * sin + dy * cos;
      const F = (lx * lx) / (rx * rx) + (ly * ly) / (ry * ry) - 1;
      const gx = (2 * lx) / (rx * rx), gy = (2 * ly) / (ry * ry);
      const g = Math.hypot(gx, gy);
      const d = g > 1e-6 ? F / g : -Math.min(rx, ry);
      return 0.5 - d;
    });
  }

  circle(cx, cy, r, color) {
    this.ellipse(cx, cy, r, r, 0, color);
  }

  // A round-capped stroke through the points; one pass so joints do not double-blend.
  stroke(points, width, color) {
    if (points.length === 1) points = [points[0], points[0]];
    const r = width / 2;
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (const [x, y] of points) {
      x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
    }
    this.fill(x0 - r - 1, y0 - r - 1, x1 + r + 1, y1 + r + 1, color, (px, py) => {
      let best = Infinity;
      for (let i = 0; i < points.length - 1; i++) {
        const [ax, ay] = points[i];
        const [bx, by] = points[i + 1];
        const vx = bx - ax, vy = by - ay;
        const len2 = vx * vx + vy * vy;
        const t = len2 > 0 ? Math.max(0, Math.min(1, ((px - ax) * vx + (py - ay) * vy) / len2)) : 0;
        best = Math.min(best, Math.hypot(px - (ax + t * vx), py - (ay + t * vy)));
      }
      return 0.5 - (best - r);
    });
  }

  // Convex polygon, points in either winding order.
  polygon(points, color) {
    let area = 0;
    for (let i = 0; i < points.length; i++) {
      const [ax, ay] = points[i], [bx, by] = points[(i + 1) % points.length];
      area += ax * by - bx * ay;
    }
    const sign = area >= 0 ? -1 : 1;
    const edges = points.map(([ax, ay], i) => {
      const [bx, by] = points[(i + 1) % points.length];
      const len = Math.hypot(bx - ax, by - ay) || 1;
      return [ax, ay, ((by - ay) / len) * sign, (-(bx - ax) / len) * sign];
    });
    const xs = points.map((p) => p[0]), ys = points.map((p) => p[1]);
    this.fill(Math.min(...xs) - 1, Math.min(...ys) - 1, Math.max(...xs) + 1, Math.max(...ys) + 1, color, (px, py) => {
      let d = -Infinity;
      for (const [ax, ay, nx, ny] of edges) d = Math.max(d, -((px - ax) * nx + (py - ay) * ny));
      return 0.5 - d;
    });
  }

  // Straight (not premultiplied) RGBA bytes, the layout ffmpeg's rawvideo "rgba" expects.
  toRGBA() {
    const out = Buffer.alloc(this.width * this.height * 4);
    for (let i = 0; i < this.px.length; i += 4) {
      const a = this.px[i + 3];
      if (a <= 0) continue;
      out[i] = Math.round(Math.min(1, this.px[i] / a) * 255);
      out[i + 1] = Math.round(Math.min(1, this.px[i + 1] / a) * 255);
      out[i + 2] = Math.round(Math.min(1, this.px[i + 2] / a) * 255);
      out[i + 3] = Math.round(Math.min(1, a) * 255);
    }
    return out;
  }
}

export function hex(h, a = 1) {
  const n = parseInt(h.slice(1), 16);
  return [((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255, a];
}
