// Checks of the sample sprite's drawing that a user would notice: clipped edges,
// paws over the eyes, actions that look frozen.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ACTIONS, EYE_R, FPS, PAW_RX, SIZE, clipTiming, eyeCentre, pawCentre, poseAt, renderFrame } from './character.mjs';

const frames = (a) => Array.from({ length: clipTiming(a).frames }, (_, i) => i / clipTiming(a).frames);
const alphaAt = (f, x, y) => f[(y * SIZE + x) * 4 + 3];

test('no frame of any action touches the edge of the picture', () => {
  const cut = [];
  for (const a of ACTIONS) {
    for (const p of frames(a)) {
      const f = renderFrame(a, p);
      let touches = false;
      for (let k = 0; k < SIZE && !touches; k++) {
        touches = [alphaAt(f, k, 0), alphaAt(f, k, SIZE - 1), alphaAt(f, 0, k), alphaAt(f, SIZE - 1, k)].some((v) => v > 0);
      }
      if (touches) {
        cut.push(`${a.name}@${p.toFixed(2)}`);
        break;
      }
    }
  }
  assert.deepEqual(cut, []);
});

test('a paw never lies over an eye', () => {
  const covered = [];
  for (const a of ACTIONS) {
    for (const p of frames(a)) {
      const pose = poseAt(a, p);
      const paws = [pawCentre(pose.pawL, pose.pawLPos, -1), pawCentre(pose.pawR, pose.pawRPos, 1)];
      const eyes = [eyeCentre(pose, -1), eyeCentre(pose, 1)];
      const hit = paws.some(([px, py]) => eyes.some(([ex, ey]) => Math.hypot(px - ex, py - ey) < PAW_RX + 3 + EYE_R));
      if (hit) {
        covered.push(`${a.name}@${p.toFixed(2)}`);
        break;
      }
    }
  }
  assert.deepEqual(covered, []);
});

test('every action visibly moves during its loop', () => {
  const still = [];
  for (const a of ACTIONS) {
    const first = renderFrame(a, 0);
    let most = 0;
    for (const p of frames(a)) {
      const f = renderFrame(a, p);
      let changed = 0;
      for (let i = 0; i < f.length; i += 4) {
        if (Math.abs(f[i + 3] - first[i + 3]) > 60 || Math.abs(f[i] - first[i]) > 60) changed++;
      }
      most = Math.max(most, changed);
    }
    if (most < 400) still.push(`${a.name} (${most} px)`);
  }
  assert.deepEqual(still, []);
});

test('a clip lasts exactly its frames', () => {
  for (const a of ACTIONS) {
    const { frames: n, durationMs } = clipTiming(a);
    assert.equal(durationMs, Math.round((n * 1000) / FPS), a.name);
  }
  assert.equal(clipTiming({ seconds: 1.23 }).durationMs, 1200);
});
