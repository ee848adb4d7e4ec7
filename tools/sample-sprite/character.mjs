// Mochi, the sample sprite: a round cream-coloured cat-like blob. Every action
// is a pose function of the clip phase p (0..1); looping actions return to the
// pose they started from so the clips loop without a jump.
import { Canvas, hex } from './raster.mjs';

export const SIZE = 192;
const FEET_X = 96, FEET_Y = 186, BODY_X = 96, BODY_Y = 130;
const TAU = Math.PI * 2;
const S = (p, k = 1) => Math.sin(TAU * p * k);
const C = (p, k = 1) => Math.cos(TAU * p * k);
// 0 outside [a, b], a smooth hump inside it.
const bump = (p, a, b) => (p < a || p > b ? 0 : Math.sin((Math.PI * (p - a)) / (b - a)));
const lerp = (a, b, t) => a + (b - a) * t;

const COL = {
  line: hex('#3b2a20'), body: hex('#ffe2b0'), belly: hex('#fff3da'), ear: hex('#ffb3c1'),
  cheek: hex('#ff8fa3', 0.55), eye: hex('#2a1d17'), white: hex('#ffffff'), tongue: hex('#ff7a8a'),
  heart: hex('#ff5a7a'), note: hex('#6a5acd'), drop: hex('#5bc0f8'), cup: hex('#8ecae6'),
  spark: hex('#ffc233'), mark: hex('#e5484d'), think: hex('#4a6fa5'), zzz: hex('#7a8cc2'),
};

const DEFAULT_POSE = {
  x: 0, y: 0, sx: 1, sy: 1, tilt: 0, pivot: 'feet', eyes: 'open', lx: 0, ly: 0, face: 0, faceY: 0,
  mouth: 'smile', ear: 0, tail: 0, pawL: 0, pawR: 0, pawLPos: null, pawRPos: null, feet: [0, 0], props: [],
};

// name -> [seconds, triggers, pose(p)]. Order is the manifest's order: idle first.
export const ACTIONS = [
  ['idle', 2, ['idle'], (p) => ({ sy: 1 + 0.025 * S(p), sx: 1 - 0.015 * S(p), eyes: Math.abs(p - 0.6) < 0.04 ? 'closed' : 'open', tail: 0.15 * S(p) })],
  ['walk', 1, [], (p) => ({ y: 5 * Math.abs(S(p)), tilt: 0.05 * S(p), feet: [6 * Math.max(0, S(p)), 6 * Math.max(0, -S(p))], lx: 0.7, tail: 0.3 * S(p, 2) })],
  ['sleep', 3, [], (p) => ({
    sy: 0.9 + 0.03 * S(p), sx: 1.06, eyes: 'closed', mouth: 'flat', ear: 0.25,
    props: [0, 1, 2].map((k) => { const q = (p + k / 3) % 1; return { kind: 'z', x: 134 + q * 22, y: 74 - q * 44, s: 6 + q * 6, a: bump(q, 0, 1) }; }),
  })],
  ['sit', 2, [], (p) => ({ sy: 0.93 + 0.03 * S(p), sx: 1.04, tilt: 0.06 * S(p), ear: 0.12 * S(p, 2), eyes: Math.abs(p - 0.3) < 0.04 ? 'closed' : 'open', tail: 0.35 * S(p, 2) })],
  ['lie_down', 2.5, [], (p) => ({ sy: 0.78 + 0.02 * S(p), sx: 1.16, eyes: 'sleepy', mouth: 'flat', ear: 0.15 })],
  ['yawn', 2.5, ['night'], (p) => { const b = bump(p, 0.15, 0.85); return { sy: 1 + 0.08 * b, eyes: b > 0.3 ? 'closed' : 'open', mouth: b > 0.2 ? 'big' : 'smile', pawL: 0.4 * b, pawR: 0.4 * b, ear: -0.1 * b }; }],
  ['stretch', 2.5, [], (p) => { const b = bump(p, 0.1, 0.9); return { sy: 1 + 0.14 * b, sx: 1 - 0.06 * b, pawL: b, pawR: b, eyes: b > 0.2 ? 'happy' : 'open', mouth: b > 0.5 ? 'o' : 'smile' }; }],
  ['groom', 2.5, [], (p) => { const w = Math.min(1, 4 * bump(p, 0, 1)); return { pawRPos: [lerp(122, 110, w), lerp(158, 147 + 3 * S(p, 4), w)], eyes: 'closed', tilt: 0.08 * w }; }],
  ['scratch', 2, [], (p) => ({ tilt: -0.12, pawLPos: [60 + 3 * S(p, 8), 98 + 3 * C(p, 8)], eyes: 'happy', ear: 0.3 + 0.1 * S(p, 4) })],
  ['sniff', 2, [], (p) => ({ tilt: 0.1 + 0.03 * S(p, 6), mouth: 'o', lx: 0.5, ly: 0.3 })],
  ['look_around', 3, ['idle_long'], (p) => ({ lx: S(p), face: 0.5 * S(p), eyes: Math.abs(p - 0.5) < 0.03 ? 'closed' : 'open' })],
  ['tail_wag', 1.5, ['click'], (p) => ({ tail: 0.6 * S(p, 4), eyes: 'happy', y: 3 * Math.abs(S(p, 2)), mouth: 'open' })],
  ['roll', 2, [], (p) => ({ pivot: 'center', tilt: TAU * p, y: 22, sx: 0.9, sy: 0.9, eyes: 'happy', pawL: 0.3, pawR: 0.3 })],
  ['jump', 1.2, ['click'], (p) => {
    const air = bump(p, 0.2, 0.8);
    return { y: 44 * air, sy: p < 0.2 ? 1 - 0.15 * bump(p, 0, 0.2) : p > 0.8 ? 1 - 0.1 * bump(p, 0.8, 1) : 1.06, eyes: air > 0 ? 'happy' : 'open', pawL: 0.6 * air, pawR: 0.6 * air, mouth: air > 0 ? 'open' : 'smile' };
  }],
  ['play', 2, [], (p) => ({ x: 10 * S(p), tilt: 0.12 * S(p), pawL: 0.7 * Math.max(0, S(p, 2)), pawR: 0.7 * Math.max(0, -S(p, 2)), eyes: 'happy', mouth: 'open', y: 6 * Math.abs(S(p, 2)) })],
  ['zoomies', 1.5, [], (p) => ({
    x: 12 * S(p, 2), tilt: -0.12 * C(p, 2), eyes: 'wide', mouth: 'open', feet: [6 * Math.max(0, S(p, 4)), 6 * Math.max(0, -S(p, 4))],
    props: [{ kind: 'lines', x: 96 + 12 * S(p, 2) - 58 * Math.sign(C(p, 2) || 1), y: 140, s: 1, a: 0.8 }],
  })],
  ['pounce', 1.5, [], (p) => {
    const crouch = p < 0.35 ? bump(p, 0, 0.7) : 0, leap = bump(p, 0.35, 0.8);
    const fwd = p < 0.35 ? 0 : p < 0.8 ? 10 * ((p - 0.35) / 0.45) : 10 * (1 - (p - 0.8) / 0.2);
    return { sy: 1 - 0.2 * crouch, sx: 1 + 0.1 * crouch, x: fwd + 2 * S(p, 10) * crouch, y: 30 * leap, pawL: 0.7 * leap, pawR: 0.7 * leap, eyes: 'wide', mouth: leap > 0 ? 'open' : 'smile' };
  }],
  ['alert', 2, ['memory_high'], (p) => ({ ear: -0.25, eyes: 'wide', mouth: 'o', sy: 1.05, y: 8 * bump(p, 0, 0.15), props: [{ kind: 'exclaim', x: 146, y: 58, s: 1, a: 1 }] })],
  ['surprised', 1.5, [], (p) => ({ eyes: 'wide', mouth: 'o', pawL: 0.8 + 0.1 * S(p, 2), pawR: 0.8 + 0.1 * C(p, 2), feet: [4 + 3 * S(p, 2), 4 - 3 * S(p, 2)], ear: -0.2, sx: 0.96, sy: 1.05, tail: 0.4 * S(p, 2) })],
  ['peek', 2, [], (p) => ({ sy: 0.85 + 0.04 * S(p, 2), x: 6 * S(p), lx: 0.9 * S(p), ly: -0.4, face: 0.45 * S(p), tilt: 0.06 * S(p), eyes: Math.abs(p - 0.7) < 0.04 ? 'closed' : 'open' })],
  ['greet_morning', 2.5, ['morning'], (p) => ({ pawRPos: [136 + 8 * S(p, 3), 92], eyes: 'happy', mouth: 'open', props: [{ kind: 'sun', x: 40, y: 44, s: 1 + 0.1 * S(p, 2), a: 1 }] })],
  ['drink_water', 2.5, ['water_reminder', 'noon'], (p) => ({
    pawLPos: [84, 146], pawRPos: [108, 146], eyes: 'closed', mouth: 'o', tilt: -0.04 * bump(p, 0.2, 0.8),
    props: [{ kind: 'cup', x: 96, y: 144, s: 1, a: 1 }, { kind: 'drop', x: 120, y: 100 + 30 * ((p * 2) % 1), s: 1, a: bump((p * 2) % 1, 0, 1) }],
  })],
  ['dance', 2, [], (p) => ({
    tilt: 0.18 * S(p, 2), y: 6 * Math.abs(S(p, 2)), pawL: Math.max(0, S(p, 2)), pawR: Math.max(0, -S(p, 2)), eyes: 'happy', mouth: 'open',
    props: [0, 1].map((k) => { const q = (p * 2 + k / 2) % 1; return { kind: 'note', x: k ? 150 : 40, y: 80 - 40 * q, s: 1, a: bump(q, 0, 1) }; }),
  })],
  ['cheer', 2, [], (p) => ({ pawL: 0.9 + 0.1 * S(p, 4), pawR: 0.9 + 0.1 * S(p, 4), y: 10 * Math.abs(S(p, 2)), eyes: 'happy', mouth: 'open', props: [{ kind: 'spark', x: 40, y: 60, s: 1 + 0.3 * S(p, 4), a: 1 }, { kind: 'spark', x: 154, y: 52, s: 1 - 0.3 * S(p, 4), a: 1 }] })],
  ['celebrate', 2.5, [], (p) => ({
    y: 14 * Math.abs(S(p, 2)), pawL: 1, pawR: 1, eyes: 'happy', mouth: 'open',
    props: Array.from({ length: 9 }, (_, k) => ({ kind: 'confetti', x: 20 + k * 19, y: ((k * 37 + p * 140) % 140) + 8, s: k, a: 1 })),
  })],
  ['comfort', 2.5, [], (p) => ({ pawLPos: [84, 146], pawRPos: [108, 146], tilt: 0.06 * S(p), eyes: 'happy', props: [{ kind: 'heart', x: 146, y: 76 - 20 * p, s: 1, a: bump(p, 0, 1) }] })],
  ['heart_hands', 2, [], (p) => ({ pawLPos: [82 - 3 * S(p, 2), 72 + 4 * S(p, 2)], pawRPos: [110 + 3 * S(p, 2), 72 + 4 * S(p, 2)], y: 4 * Math.abs(S(p, 2)), tilt: 0.06 * S(p), eyes: 'happy', props: [{ kind: 'heart', x: 96, y: 50 - 4 * Math.abs(S(p, 2)), s: 1.3 + 0.2 * S(p, 3), a: 1 }] })],
  ['think', 3, [], (p) => ({ pawRPos: [104, 146 + 2 * S(p, 3)], ly: -0.8, lx: 0.5 * S(p), face: 0.2 * S(p), tilt: -0.06 + 0.06 * S(p), sy: 1 + 0.02 * S(p, 2), tail: 0.3 * S(p), mouth: 'flat', props: [{ kind: 'question', x: 146, y: 64 + 8 * S(p, 2), s: 1, a: 1 }] })],
  ['nod', 1.5, [], (p) => ({ faceY: 5 * Math.max(0, S(p, 2)), sy: 1 - 0.03 * Math.max(0, S(p, 2)), eyes: 'happy' })],
  ['wave', 2, [], (p) => ({ pawRPos: [138 + 9 * S(p, 3), 90], eyes: 'happy', mouth: 'open' })],
  ['look_up', 2, [], (p) => ({ ly: -1, lx: 0.4 * S(p), faceY: -4 - 2 * S(p, 2), face: 0.2 * S(p), tilt: -0.05 + 0.05 * S(p), sy: 1 + 0.03 * S(p, 2), ear: -0.1 + 0.12 * S(p, 2), tail: 0.3 * S(p), eyes: Math.abs(p - 0.5) < 0.04 ? 'closed' : 'open' })],
  ['look_down', 2, [], (p) => ({ ly: 1, lx: 0.4 * S(p), faceY: 5 + 2 * S(p, 2), face: 0.2 * S(p), tilt: 0.05 + 0.05 * S(p), sy: 0.97 + 0.03 * S(p, 2), ear: 0.12 * S(p, 2), tail: 0.3 * S(p), eyes: Math.abs(p - 0.5) < 0.04 ? 'closed' : 'open' })],
  // Looks towards its back: the player mirrors this clip to face a cursor beside it.
  ['look_side', 2, [], (p) => ({ lx: -1, ly: 0.3 * S(p), face: -0.6 + 0.2 * S(p), tilt: 0.06 * S(p), sy: 1 + 0.03 * S(p, 2), ear: 0.12 * S(p, 2), tail: 0.3 * S(p), eyes: Math.abs(p - 0.5) < 0.04 ? 'closed' : 'open' })],
].map(([name, seconds, triggers, pose]) => ({ name, seconds, triggers, pose }));

export const FPS = 15;

// Paws and eyes in the neutral pose's coordinates (the drawing maps both the same way).
const FOOT_Y = 178;
// Everything sits this far above the frame's bottom row, so tilted feet stay inside it.
const LIFT = 3;
export const PAW_RX = 9, PAW_RY = 8, EYE_R = 10;

const faceCentre = (pose) => ({ fx: BODY_X + pose.face * 14, fy: 122 + pose.faceY });

export function eyeCentre(pose, side) {
  const { fx, fy } = faceCentre(pose);
  return [fx + side * 18 + pose.lx * 3, fy + pose.ly * 3];
}

// A raised paw swings out sideways first and then up past the face, so it never covers an eye.
export function pawCentre(raise, pos, side) {
  if (pos) return pos;
  const rest = [BODY_X + side * 26, 158], up = [BODY_X + side * 46, 92];
  return [lerp(rest[0], up[0], Math.min(1, raise * 2.5)), lerp(rest[1], up[1], raise)];
}

/** The pose of an action at phase p with every default filled in. */
export function poseAt(action, p) {
  return { ...DEFAULT_POSE, ...action.pose(p) };
}

/** Frames of one loop of the clip and its length in ms, from the frame count. */
export function clipTiming(action) {
  const frames = Math.round(action.seconds * FPS);
  return { frames, durationMs: Math.round((frames * 1000) / FPS) };
}

export function renderFrame(action, p) {
  const pose = poseAt(action, p);
  const cv = new Canvas(SIZE, SIZE);
  const pivotY = pose.pivot === 'center' ? BODY_Y : FEET_Y;
  const cos = Math.cos(pose.tilt), sin = Math.sin(pose.tilt);
  // Neutral-pose point -> canvas point: squash about the feet, tilt about the pivot, then move.
  const P = (x, y) => {
    const qx = FEET_X + (x - FEET_X) * pose.sx, qy = FEET_Y + (y - FEET_Y) * pose.sy;
    const dx = qx - FEET_X, dy = qy - pivotY;
    return [FEET_X + dx * cos - dy * sin + pose.x, pivotY + dx * sin + dy * cos - pose.y - LIFT];
  };
  const ell = (x, y, rx, ry, color, rot = 0) => { const [cx, cy] = P(x, y); cv.ellipse(cx, cy, rx * pose.sx, ry * pose.sy, rot + pose.tilt, color); };
  const outlined = (x, y, rx, ry, color, rot = 0) => { ell(x, y, rx + 3, ry + 3, COL.line, rot); ell(x, y, rx, ry, color, rot); };
  const line = (pts, w, color) => cv.stroke(pts.map(([x, y]) => P(x, y)), w, color);
  const poly = (pts, color) => cv.polygon(pts.map(([x, y]) => P(x, y)), color);

  // Tail behind the body, swinging from its root.
  const tailPts = [];
  for (let k = 0; k < 6; k++) {
    const a = -0.9 + pose.tail + k * 0.22;
    tailPts.push([138 + k * 6 * Math.cos(a), 170 + k * 7 * Math.sin(a) - k * 4]);
  }
  line(tailPts, 15, COL.line);
  line(tailPts, 9, COL.body);

  // Ears, rotated about their base so they can droop or prick up.
  for (const side of [-1, 1]) {
    const a = side * (0.15 + pose.ear);
    const bx = BODY_X + side * 28, by = 96;
    const rot = ([x, y]) => [bx + (x - bx) * Math.cos(a) - (y - by) * Math.sin(a), by + (x - bx) * Math.sin(a) + (y - by) * Math.cos(a)];
    const outer = [[bx - 17, by + 8], [bx + 17, by + 8], [bx + side * 4, by - 34]].map(rot);
    const inner = [[bx - 9, by + 4], [bx + 9, by + 4], [bx + side * 3, by - 22]].map(rot);
    line([...outer, outer[0]], 6, COL.line);
    poly(outer, COL.body);
    poly(inner, COL.ear);
  }

  for (const [i, side] of [[0, -1], [1, 1]]) outlined(BODY_X + side * 22, FOOT_Y - pose.feet[i], 14, 8, COL.body);
  outlined(BODY_X, BODY_Y, 52, 46, COL.body);
  ell(BODY_X, 150, 30, 20, COL.belly);

  // Face: eyes, cheeks and mouth move together when it turns or nods.
  const { fx, fy } = faceCentre(pose);
  for (const side of [-1, 1]) {
    const [ex, ey] = eyeCentre(pose, side);
    if (pose.eyes === 'open') {
      ell(ex, ey, 6, 8, COL.eye);
      ell(ex - 2 + pose.lx, ey - 3 + pose.ly, 2.2, 2.2, COL.white);
    } else if (pose.eyes === 'wide') {
      ell(ex, ey, 9, 10, COL.line);
      ell(ex, ey, 7, 8, COL.white);
      ell(ex + pose.lx * 2, ey + pose.ly * 2, 3.5, 3.5, COL.eye);
    } else if (pose.eyes === 'happy') {
      line([[ex - 6, ey + 2], [ex - 3, ey - 3], [ex + 3, ey - 3], [ex + 6, ey + 2]], 3.5, COL.eye);
    } else if (pose.eyes === 'sleepy') {
      line([[ex - 6, ey], [ex + 6, ey]], 3.5, COL.eye);
    } else {
      line([[ex - 6, ey - 1], [ex - 3, ey + 3], [ex + 3, ey + 3], [ex + 6, ey - 1]], 3.5, COL.eye);
    }
    ell(fx + side * 32, fy + 14, 8, 5, COL.cheek);
  }
  const mx = fx, my = fy + 14;
  if (pose.mouth === 'smile') line([[mx - 7, my - 1], [mx - 3.5, my + 3], [mx, my], [mx + 3.5, my + 3], [mx + 7, my - 1]], 2.8, COL.line);
  else if (pose.mouth === 'flat') line([[mx - 5, my + 1], [mx + 5, my + 1]], 2.8, COL.line);
  else if (pose.mouth === 'o') ell(mx, my + 2, 4, 5, COL.line);
  else {
    const big = pose.mouth === 'big' ? 1.6 : 1;
    ell(mx, my + 3, 6 * big, 7 * big, COL.line);
    ell(mx, my + 3 + 3 * big, 4 * big, 3 * big, COL.tongue);
  }

  // Paws: resting on the belly, raised by 0..1, or placed at a given point.
  const paw = (raise, pos, side) => {
    const [x, y] = pawCentre(raise, pos, side);
    outlined(x, y, PAW_RX, PAW_RY, COL.body);
  };
  paw(pose.pawL, pose.pawLPos, -1);
  for (const pr of pose.props) if (pr.kind === 'cup') drawProp(cv, pr, P);
  paw(pose.pawR, pose.pawRPos, 1);
  for (const pr of pose.props) if (pr.kind !== 'cup') drawProp(cv, pr, P);
  return cv.toRGBA();
}

const CONFETTI = ['#ff5a7a', '#ffc233', '#5bc0f8', '#7bd389', '#b48cff'].map((h) => hex(h));

// Props float around the character; they follow its position but not its tilt.
function drawProp(cv, { kind, x, y, s, a }, P) {
  if (a <= 0.01) return;
  const fade = (c) => [c[0], c[1], c[2], c[3] * a];
  if (kind === 'cup') {
    const pts = [[x - 9, y - 8], [x + 9, y - 8], [x + 7, y + 10], [x - 7, y + 10]].map(([px, py]) => P(px, py));
    cv.polygon(pts, fade(COL.cup));
    cv.stroke([...pts, pts[0]], 2.5, fade(COL.line));
    return;
  }
  if (kind === 'z') {
    cv.stroke([[x - s, y - s], [x + s, y - s], [x - s, y + s], [x + s, y + s]], 2.5, fade(COL.zzz));
  } else if (kind === 'heart') {
    const r = 7 * s;
    cv.circle(x - r * 0.7, y - r * 0.3, r, fade(COL.heart));
    cv.circle(x + r * 0.7, y - r * 0.3, r, fade(COL.heart));
    cv.polygon([[x - r * 1.6, y + r * 0.1], [x + r * 1.6, y + r * 0.1], [x, y + r * 2]], fade(COL.heart));
  } else if (kind === 'note') {
    cv.ellipse(x, y + 10, 6, 4.5, -0.4, fade(COL.note));
    cv.stroke([[x + 5, y + 9], [x + 5, y - 10], [x + 12, y - 6]], 2.5, fade(COL.note));
  } else if (kind === 'drop') {
    cv.circle(x, y + 3, 4, fade(COL.drop));
    cv.polygon([[x - 3.8, y + 2], [x + 3.8, y + 2], [x, y - 6]], fade(COL.drop));
  } else if (kind === 'exclaim') {
    cv.stroke([[x, y - 14], [x, y + 2]], 6, fade(COL.mark));
    cv.circle(x, y + 11, 3.5, fade(COL.mark));
  } else if (kind === 'question') {
    cv.stroke([[x - 7, y - 8], [x - 4, y - 14], [x + 3, y - 15], [x + 7, y - 10], [x + 5, y - 4], [x, y], [x, y + 4]], 4, fade(COL.think));
    cv.circle(x, y + 11, 3, fade(COL.think));
  } else if (kind === 'spark') {
    cv.ellipse(x, y, 3 * s, 11 * s, 0, fade(COL.spark));
    cv.ellipse(x, y, 11 * s, 3 * s, 0, fade(COL.spark));
  } else if (kind === 'sun') {
    for (let k = 0; k < 8; k++) {
      const ang = (k * Math.PI) / 4;
      cv.stroke([[x + 14 * s * Math.cos(ang), y + 14 * s * Math.sin(ang)], [x + 20 * s * Math.cos(ang), y + 20 * s * Math.sin(ang)]], 3, fade(COL.spark));
    }
    cv.circle(x, y, 10 * s, fade(COL.spark));
  } else if (kind === 'lines') {
    for (let k = 0; k < 3; k++) cv.stroke([[x - 12, y - 12 + k * 12], [x + 12, y - 12 + k * 12]], 3, fade(COL.line));
  } else if (kind === 'confetti') {
    cv.ellipse(x, y, 4, 2.5, s, fade(CONFETTI[s % CONFETTI.length]));
  }
}
