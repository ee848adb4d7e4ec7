// Builds the sample sprite "Mochi" (video sprite) and the legacy pet "Pip" (GLB)
// into the folder given as the first argument. Same inputs, same bytes: every
// encoder runs single-threaded with bit-exact flags and no timestamps.
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join } from 'node:path';
import { ACTIONS, FPS, SIZE, clipTiming, renderFrame } from './character.mjs';
import { buildPetGlb } from './glb.mjs';

const out = process.argv[2];
if (!out) {
  console.error('usage: generate.mjs OUTDIR');
  process.exit(2);
}

const EXACT = ['-fflags', '+bitexact', '-flags', '+bitexact', '-map_metadata', '-1', '-threads', '1'];

function run(cmd, args, input) {
  return new Promise((resolve, reject) => {
    const p = spawn(cmd, args, { stdio: ['pipe', 'ignore', 'pipe'] });
    let err = '';
    p.stderr.on('data', (d) => (err += d));
    p.on('error', reject);
    p.on('close', (code) => (code === 0 ? resolve() : reject(new Error(`${cmd} ${args.join(' ')} failed (${code}):\n${err}`))));
    p.stdin.on('error', () => {});
    p.stdin.end(input ?? null);
  });
}

const ffmpeg = (args, input) => run('ffmpeg', ['-nostdin', '-y', '-loglevel', 'error', ...args], input);
const rawIn = (frames = null) => ['-f', 'rawvideo', '-pix_fmt', 'rgba', '-s', `${SIZE}x${SIZE}`, '-r', String(FPS), '-i', 'pipe:0', ...(frames ? ['-frames:v', String(frames)] : [])];

async function encodeAction(dir, action) {
  const { frames } = clipTiming(action);
  const raw = Buffer.concat(Array.from({ length: frames }, (_, i) => renderFrame(action, i / frames)));
  // The poster is the clip's first frame: it stands in until the clip starts, so the switch shows no jump.
  const poster = renderFrame(action, 0);
  // VP9 keeps its alpha only without alt-ref frames.
  await ffmpeg([...rawIn(), '-c:v', 'libvpx-vp9', '-pix_fmt', 'yuva420p', '-auto-alt-ref', '0', '-b:v', '0', '-crf', '36',
    '-deadline', 'good', '-cpu-used', '4', '-row-mt', '0', '-an', ...EXACT, join(dir, `${action.name}.webm`)], raw);
  // Stacked alpha: colour on top, the alpha as grey below it, for players without VP9 alpha.
  await ffmpeg([...rawIn(), '-filter_complex', '[0:v]split[c][a];[c]format=rgb24,format=yuv420p[cc];[a]alphaextract,format=yuv420p[aa];[cc][aa]vstack,format=yuv420p[v]',
    '-map', '[v]', '-c:v', 'libx264', '-preset', 'medium', '-crf', '26', '-profile:v', 'main', '-movflags', '+faststart', '-an', ...EXACT,
    join(dir, `${action.name}.mp4`)], raw);
  await ffmpeg([...rawIn(1), '-c:v', 'png', ...EXACT, join(dir, `${action.name}.png`)], poster);
}

const VOICE = {
  greet: "Hi! I'm Mochi. Nice to see you!",
  morning: "Good morning! Let's have a lovely day.",
  noon: "It's lunch time. Don't skip your meal!",
  night: "It's getting late. Time to rest soon.",
  water: 'Time for a sip of water!',
  idle: 'Hey, are you still there? I missed you.',
};

async function encodeVoice(dir, category, text) {
  const wav = join(dir, `${category}.wav`);
  await run('espeak-ng', ['-v', 'en-us+f3', '-s', '160', '-p', '65', '-w', wav, text]);
  await ffmpeg(['-i', wav, '-ac', '1', '-ar', '22050', '-c:a', 'libmp3lame', '-b:a', '40k', '-write_xing', '0', ...EXACT, join(dir, `${category}.mp3`)]);
  await run('rm', ['-f', wav]);
}

// Short synthesised effects for the actions that have a sound slot (animal table).
const SFX = {
  idle: [1.5, '0.35*sin(2*PI*55*t)*(0.55+0.45*sin(2*PI*24*t))'],
  lie_down: [2, '0.25*sin(2*PI*70*t)*pow(sin(PI*t/2),2)*(0.6+0.4*sin(2*PI*22*t))'],
  sleep: [3, '0.3*sin(2*PI*90*t+3*sin(2*PI*0.5*t))*pow(sin(PI*t/3),2)'],
  drink_water: [0.9, '0.5*sin(2*PI*(500+700*mod(t,0.3))*t)*exp(-18*mod(t,0.3))'],
  walk: [1, '0.6*sin(2*PI*160*t)*exp(-35*mod(t,0.5))'],
  jump: [0.5, '0.5*sin(2*PI*(250*t+900*t*t))*exp(-3*t)'],
  play: [0.6, '0.45*sin(2*PI*if(lt(t,0.3),660,880)*t)*exp(-10*mod(t,0.3))'],
  pounce: [0.5, '0.5*sin(2*PI*(900*t-700*t*t))*exp(-4*t)'],
  zoomies: [0.8, '0.4*sin(2*PI*(400+600*mod(t,0.2)/0.2)*t)'],
  scratch: [0.8, '0.3*sin(2*PI*2200*t)*sin(2*PI*31*t)*sin(2*PI*7*t)'],
  sniff: [0.7, '0.35*sin(2*PI*1800*t)*sin(2*PI*610*t)*exp(-25*mod(t,0.23))'],
};

async function encodeSfx(dir, name, [seconds, expr]) {
  await ffmpeg(['-f', 'lavfi', '-i', `aevalsrc='${expr}':s=22050:d=${seconds}`, '-ac', '1', '-c:a', 'libmp3lame', '-b:a', '40k',
    '-write_xing', '0', ...EXACT, join(dir, `${name}.mp3`)]);
}

async function pool(jobs, size) {
  let next = 0;
  const worker = async () => { while (next < jobs.length) await jobs[next++](); };
  await Promise.all(Array.from({ length: size }, worker));
}

const sprite = join(out, 'mochi');
for (const d of [sprite, join(sprite, 'voice'), join(sprite, 'sfx'), join(out, 'pip')]) mkdirSync(d, { recursive: true });

// The first start of the run command waits for this (minutes on a busy
// machine), so it says how far it is: one line per step, or one line kept up
// to date on a terminal.
const steps = { action: [0, ACTIONS.length], sound: [0, Object.keys(VOICE).length + Object.keys(SFX).length] };
function done(kind) {
  const step = steps[kind];
  step[0] += 1;
  const line = `generating the sample sprite: ${kind} ${step[0]} of ${step[1]}`;
  if (process.stdout.isTTY) process.stdout.write(`\r\x1b[K${line}`);
  else console.log(line);
}
const counted = (kind, job) => async () => {
  await job();
  done(kind);
};

const jobs = [
  ...ACTIONS.map((a) => counted('action', () => encodeAction(sprite, a))),
  ...Object.entries(VOICE).map(([c, text]) => counted('sound', () => encodeVoice(join(sprite, 'voice'), c, text))),
  ...Object.entries(SFX).map(([n, sound]) => counted('sound', () => encodeSfx(join(sprite, 'sfx'), n, sound))),
];
try {
  await pool(jobs, Math.max(1, Math.min(4, availableParallelism())));
} catch (e) {
  if (process.stdout.isTTY) process.stdout.write('\n');
  console.error(`generating the sample sprite failed: ${e instanceof Error ? e.message : e}`);
  process.exit(1);
}
if (process.stdout.isTTY) process.stdout.write('\n');

// The description the stand-in service turns into a manifest; file names are relative to this folder.
const description = {
  id: 'mochi',
  name: 'Mochi',
  subjectKind: 'pet',
  scale: 1,
  defaultAction: 'idle',
  actions: ACTIONS.map((a) => ({
    name: a.name,
    alpha: `${a.name}.webm`,
    alphaMp4: `${a.name}.mp4`,
    poster: `${a.name}.png`,
    durationMs: clipTiming(a).durationMs,
    triggers: a.triggers,
  })),
  voice: Object.fromEntries(Object.keys(VOICE).map((c) => [c, `voice/${c}.mp3`])),
  sfx: Object.fromEntries(Object.keys(SFX).map((n) => [n, `sfx/${n}.mp3`])),
};
writeFileSync(join(sprite, 'sprite.json'), JSON.stringify(description, null, 2) + '\n');

writeFileSync(join(out, 'pip', 'pip.glb'), buildPetGlb());
const pet = {
  id: 'pip',
  name: 'Pip',
  glb: 'pip.glb',
  faceDir: '+x',
  scale: 1,
  animations: Object.fromEntries(['idle', 'walk', 'jump'].map((n) => [n, { url: 'pip.glb', clip: n }])),
};
writeFileSync(join(out, 'pip', 'pet.json'), JSON.stringify(pet, null, 2) + '\n');
