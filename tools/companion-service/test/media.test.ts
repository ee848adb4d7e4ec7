import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { createRequire } from 'node:module';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { SkinnedMesh } from 'three';
import { MEDIA_DIR, startServer, type Server } from './helpers.ts';

const require = createRequire(import.meta.url);
const { validateBytes } = require('gltf-validator');

let s: Server;
let manifest: any;
before(async () => {
  s = await startServer();
  manifest = await (await s.get('/sprite/mochi/manifest')).json();
});
after(() => s.stop());

// Every action name that the overlay's behaviour asks a pet sprite for.
const BEHAVIOUR_ACTIONS = [
  'idle', 'walk', 'sleep', // resting and roaming
  'tail_wag', 'roll', 'groom', 'sit', 'stretch', // head pat
  'comfort', 'heart_hands', 'peek', // petting
  'surprised', 'alert', 'jump', // drag clip; the fall uses the resting action
  'look_up', 'look_down', 'look_side', 'look_around', 'sniff', // gaze and glances
  'yawn', 'scratch', 'lie_down', 'greet_morning', 'drink_water', 'play', // ambient
  'celebrate', 'cheer', 'dance', 'think', 'nod', 'wave', 'zoomies', 'pounce', // companion reactions
];

const bytes = async (url: string) => Buffer.from(await (await fetch(url)).arrayBuffer());
const file = (url: string) => join(MEDIA_DIR, new URL(url).pathname.replace(/^\/media\//, ''));
const probe = (path: string, entries: string) =>
  JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', entries, '-of', 'json', path], { encoding: 'utf8' })).streams[0];
// One decoded frame as raw bytes; the WebM goes through libvpx, the decoder that reads VP9 alpha.
const frame = (path: string, pixFmt: string, decoder: string[] = []) =>
  execFileSync('ffmpeg', ['-v', 'error', ...decoder, '-i', path, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', pixFmt, 'pipe:1'], { maxBuffer: 1 << 24 });

describe('sample sprite manifest', () => {
  test('is a version-2 video sprite whose every action has both clips, a poster and triggers', () => {
    assert.equal(manifest.version, 2);
    assert.equal(manifest.assetType, 'video_sprite');
    assert.equal(manifest.subjectKind, 'pet');
    assert.ok(manifest.actions[manifest.defaultAction]);
    for (const [name, a] of Object.entries<any>(manifest.actions)) {
      assert.match(a.alpha, new RegExp(`/${name}\\.webm$`));
      assert.match(a.alphaMp4, new RegExp(`/${name}\\.mp4$`));
      assert.match(a.poster, new RegExp(`/${name}\\.png$`));
      assert.ok(Number.isFinite(a.durationMs) && a.durationMs > 0);
      assert.ok(Array.isArray(a.triggers));
    }
  });

  test('has every action the behaviour uses, and the triggers the engine knows', () => {
    const missing = BEHAVIOUR_ACTIONS.filter((n) => !manifest.actions[n]);
    assert.deepEqual(missing, []);
    const triggers = new Set(Object.values<any>(manifest.actions).flatMap((a) => a.triggers));
    for (const t of ['click', 'morning', 'noon', 'night', 'water_reminder', 'idle_long', 'memory_high']) assert.ok(triggers.has(t), t);
  });

  test('has the six voice categories and sounds for the looping animal actions', () => {
    assert.deepEqual(Object.keys(manifest.voice), ['greet', 'morning', 'noon', 'night', 'water', 'idle']);
    for (const a of ['idle', 'walk', 'sleep', 'drink_water', 'jump']) assert.ok(manifest.sfx[a], a);
  });

  test('every media URL serves a non-empty file of the right type, each clip a few hundred KB at most', async () => {
    const urls = [
      ...Object.values<any>(manifest.actions).flatMap((a) => [a.alpha, a.alphaMp4, a.poster]),
      ...Object.values<string>(manifest.voice),
      ...Object.values<string>(manifest.sfx),
    ];
    const types: Record<string, string> = { webm: 'video/webm', mp4: 'video/mp4', png: 'image/png', mp3: 'audio/mpeg' };
    for (const url of urls) {
      const r = await fetch(url, { method: 'HEAD' });
      assert.equal(r.status, 200, url);
      assert.equal(r.headers.get('content-type'), types[url.split('.').pop()!], url);
      const size = statSync(file(url)).size;
      assert.ok(size > 100 && size < 300_000, `${url}: ${size} bytes`);
    }
  });
});

describe('clips', () => {
  test('the WebM is VP9 whose decoded frames carry a real alpha channel', () => {
    const path = file(manifest.actions.idle.alpha);
    const info = probe(path, 'stream=codec_name,width,height:stream_tags=alpha_mode');
    assert.equal(info.codec_name, 'vp9');
    assert.equal(info.tags.alpha_mode, '1');
    const rgba = frame(path, 'rgba', ['-c:v', 'libvpx-vp9']);
    assert.equal(rgba.length, info.width * info.height * 4);
    const alpha = (x: number, y: number) => rgba[(y * info.width + x) * 4 + 3];
    assert.ok(alpha(2, 2) < 10, 'the corner is transparent');
    assert.ok(alpha(info.width / 2, Math.round(info.height * 0.7)) > 245, 'the body is opaque');
  });

  test('the MP4 stacks colour over alpha: twice the poster height, grey mask below', async () => {
    const poster = probe(file(manifest.actions.idle.poster), 'stream=width,height');
    const path = file(manifest.actions.idle.alphaMp4);
    const info = probe(path, 'stream=codec_name,width,height');
    assert.equal(info.codec_name, 'h264');
    assert.equal(info.width, poster.width);
    assert.equal(info.height, 2 * poster.height);
    const grey = frame(path, 'gray');
    const at = (x: number, y: number) => grey[y * info.width + x];
    const body = Math.round(poster.height * 0.7);
    assert.ok(at(poster.width / 2, poster.height + body) > 235, 'mask is white under the body');
    assert.ok(at(2, poster.height + 2) < 20, 'mask is black in the corner');
    const belly = Math.round(poster.height * 0.78);
    assert.ok(at(poster.width / 2, belly) < 250 && at(poster.width / 2, belly) > 100, 'colour half shows the character');
  });

  test('each poster is the first frame of its clip, and each duration is the clip\'s length', () => {
    for (const [name, a] of Object.entries<any>(manifest.actions)) {
      const info = probe(file(a.poster), 'stream=width,height');
      const poster = frame(file(a.poster), 'rgba');
      const first = frame(file(a.alpha), 'rgba', ['-c:v', 'libvpx-vp9']);
      // The clip is lossy: compare the alpha of the two pictures coarsely.
      let differ = 0;
      for (let i = 3; i < poster.length; i += 4) if (Math.abs(poster[i] - first[i]) > 64) differ++;
      assert.ok(differ < (info.width * info.height) / 100, `${name}: ${differ} pixels differ`);
      const frames = Number(probe(file(a.alphaMp4), 'stream=nb_frames').nb_frames);
      assert.equal(a.durationMs, Math.round((frames * 1000) / 15), name);
    }
  });

  test('the poster is a PNG with transparency', () => {
    const info = probe(file(manifest.actions.sleep.poster), 'stream=codec_name,pix_fmt');
    assert.equal(info.codec_name, 'png');
    assert.equal(info.pix_fmt, 'rgba');
  });
});

describe('legacy pet model', () => {
  let glb: Buffer;
  before(async () => {
    const pet = await (await s.get('/pet/pip/manifest')).json();
    glb = await bytes(pet.glb);
  });

  test('passes the glTF validator without errors or warnings', async () => {
    const report = await validateBytes(new Uint8Array(glb));
    assert.equal(report.issues.numErrors, 0, JSON.stringify(report.issues.messages.slice(0, 3)));
    assert.equal(report.issues.numWarnings, 0);
  });

  test("loads in three.js's GLTFLoader as a skinned mesh with idle, walk and jump clips", async () => {
    const ab = new Uint8Array(glb).buffer;
    const gltf: any = await new Promise((ok, fail) => new GLTFLoader().parse(ab, '', ok, fail));
    assert.deepEqual(gltf.animations.map((a: any) => a.name), ['idle', 'walk', 'jump']);
    for (const clip of gltf.animations) assert.ok(clip.duration > 0 && clip.tracks.length > 0);
    let skinned: any = null;
    gltf.scene.traverse((o: any) => { if (o instanceof SkinnedMesh) skinned = o; });
    assert.ok(skinned, 'a skinned mesh');
    assert.equal(skinned.skeleton.bones.length, 3);
    // Every track targets a bone that exists, so the mixer can bind the clip.
    const bones = new Set(skinned.skeleton.bones.map((b: any) => b.name));
    for (const clip of gltf.animations) for (const t of clip.tracks) assert.ok(bones.has(t.name.split('.')[0]), t.name);
  });
});

describe('generator cache', () => {
  test('a second call with unchanged sources returns at once and leaves the files alone', () => {
    const stamp = join(MEDIA_DIR, '.stamp');
    const before = statSync(join(MEDIA_DIR, 'mochi', 'idle.webm')).mtimeMs;
    const t0 = Date.now();
    execFileSync(join(import.meta.dirname, '../../sample-sprite/generate.sh'), [MEDIA_DIR]);
    // Making the sprite takes minutes; checking the stamp, a moment (longer on a busy machine).
    assert.ok(Date.now() - t0 < 30_000);
    assert.equal(statSync(join(MEDIA_DIR, 'mochi', 'idle.webm')).mtimeMs, before);
    assert.ok(statSync(stamp).size > 0);
  });
});
