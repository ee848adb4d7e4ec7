// Writes the legacy pet: a skinned capsule-shaped creature with three joints
// (hip, spine, head) and the clips "idle", "walk" and "jump", as one binary glTF.
// Written by hand so the generator needs nothing but Node.

const JOINTS = [
  { name: 'hip', parent: -1, at: [0, 0, 0] },
  { name: 'spine', parent: 0, at: [0, 0.45, 0] },
  { name: 'head', parent: 1, at: [0, 0.8, 0] },
];
const HEIGHT = 1.2;

// Radius of the body at height y: a round belly, a neck and a round head.
function radius(y) {
  const body = 0.34 * Math.sqrt(Math.max(0, 1 - ((y - 0.36) / 0.4) ** 2));
  const head = 0.27 * Math.sqrt(Math.max(0, 1 - ((y - 0.92) / 0.28) ** 2));
  return Math.max(body, head, 0.001);
}

// Smooth weights across the three joints along the height.
function weights(y) {
  const w = JOINTS.map((j, i) => {
    const next = JOINTS[i + 1]?.at[1] ?? HEIGHT + 1;
    const prev = i > 0 ? JOINTS[i - 1].at[1] : -1;
    if (y < j.at[1]) return Math.max(0, 1 - (j.at[1] - y) / Math.max(0.15, j.at[1] - prev));
    return Math.max(0, 1 - (y - j.at[1]) / Math.max(0.15, next - j.at[1]));
  });
  const sum = w.reduce((a, b) => a + b, 0) || 1;
  return w.map((v) => v / sum);
}

function bodyMesh() {
  const rings = 24, segs = 20;
  const pos = [], nrm = [], jnt = [], wgt = [], idx = [];
  for (let r = 0; r <= rings; r++) {
    const y = (r / rings) * HEIGHT;
    const rad = radius(y);
    const slope = (radius(Math.min(HEIGHT, y + 0.01)) - radius(Math.max(0, y - 0.01))) / 0.02;
    const w = weights(y);
    for (let s = 0; s < segs; s++) {
      const a = (s / segs) * Math.PI * 2;
      pos.push(rad * Math.cos(a), y, rad * Math.sin(a));
      const n = [Math.cos(a), -slope, Math.sin(a)];
      const l = Math.hypot(...n);
      nrm.push(n[0] / l, n[1] / l, n[2] / l);
      // Unused influence slots must name joint 0 with weight 0.
      const used = w.map((v, j) => [j, v]).filter(([, v]) => v > 0);
      while (used.length < 4) used.push([0, 0]);
      jnt.push(...used.map(([j]) => j));
      wgt.push(...used.map(([, v]) => v));
    }
  }
  for (let r = 0; r < rings; r++) {
    for (let s = 0; s < segs; s++) {
      const a = r * segs + s, b = r * segs + ((s + 1) % segs), c = a + segs, d = b + segs;
      idx.push(a, c, b, b, c, d);
    }
  }
  return { pos, nrm, jnt, wgt, idx };
}

// Two dark eyes on the +x side, bound to the head only: the pet faces right.
function eyesMesh() {
  const pos = [], nrm = [], jnt = [], wgt = [], idx = [];
  for (const z of [-0.1, 0.1]) {
    const base = pos.length / 3;
    const cx = 0.24, cy = 0.98, r = 0.045, n = 10;
    pos.push(cx + 0.01, cy, z); nrm.push(1, 0, 0); jnt.push(2, 0, 0, 0); wgt.push(1, 0, 0, 0);
    for (let k = 0; k < n; k++) {
      const a = (k / n) * Math.PI * 2;
      pos.push(cx, cy + r * Math.sin(a), z + r * Math.cos(a)); nrm.push(1, 0, 0); jnt.push(2, 0, 0, 0); wgt.push(1, 0, 0, 0);
      idx.push(base, base + 1 + k, base + 1 + ((k + 1) % n));
    }
  }
  return { pos, nrm, jnt, wgt, idx };
}

const quatZ = (a) => [0, 0, Math.sin(a / 2), Math.cos(a / 2)];
const quatX = (a) => [Math.sin(a / 2), 0, 0, Math.cos(a / 2)];

// node index -> path -> samples; node 0 is the mesh, joints are nodes 1..3.
const CLIPS = {
  idle: { times: [0, 1, 2], tracks: [
    { node: 2, path: 'rotation', values: [quatZ(0), quatZ(0.06), quatZ(0)] },
    { node: 3, path: 'rotation', values: [quatZ(0), quatZ(-0.1), quatZ(0)] },
  ] },
  walk: { times: [0, 0.25, 0.5, 0.75, 1], tracks: [
    { node: 1, path: 'translation', values: [[0, 0, 0], [0, 0.05, 0], [0, 0, 0], [0, 0.05, 0], [0, 0, 0]] },
    { node: 1, path: 'rotation', values: [quatX(0.12), quatX(0), quatX(-0.12), quatX(0), quatX(0.12)] },
    { node: 3, path: 'rotation', values: [quatZ(-0.05), quatZ(0), quatZ(-0.05), quatZ(0), quatZ(-0.05)] },
  ] },
  jump: { times: [0, 0.2, 0.5, 0.8, 1], tracks: [
    { node: 1, path: 'translation', values: [[0, 0, 0], [0, -0.08, 0], [0, 0.45, 0], [0, 0, 0], [0, 0, 0]] },
    { node: 2, path: 'rotation', values: [quatZ(0), quatZ(-0.15), quatZ(0.1), quatZ(-0.1), quatZ(0)] },
  ] },
};

export function buildPetGlb() {
  const chunks = [];
  let byteLength = 0;
  const bufferViews = [], accessors = [];
  const add = (typed, accessor, target) => {
    const pad = (4 - (byteLength % 4)) % 4;
    if (pad) { chunks.push(Buffer.alloc(pad)); byteLength += pad; }
    const bytes = Buffer.from(typed.buffer, typed.byteOffset, typed.byteLength);
    bufferViews.push({ buffer: 0, byteOffset: byteLength, byteLength: bytes.length, ...(target ? { target } : {}) });
    chunks.push(bytes);
    byteLength += bytes.length;
    accessors.push({ bufferView: bufferViews.length - 1, ...accessor });
    return accessors.length - 1;
  };
  const minMax = (flat, n) => {
    const min = Array(n).fill(Infinity), max = Array(n).fill(-Infinity);
    for (let i = 0; i < flat.length; i++) { min[i % n] = Math.min(min[i % n], flat[i]); max[i % n] = Math.max(max[i % n], flat[i]); }
    return { min, max };
  };
  const prim = (m, material) => ({
    attributes: {
      POSITION: add(new Float32Array(m.pos), { componentType: 5126, count: m.pos.length / 3, type: 'VEC3', ...minMax(m.pos, 3) }, 34962),
      NORMAL: add(new Float32Array(m.nrm), { componentType: 5126, count: m.nrm.length / 3, type: 'VEC3' }, 34962),
      JOINTS_0: add(new Uint8Array(m.jnt), { componentType: 5121, count: m.jnt.length / 4, type: 'VEC4' }, 34962),
      WEIGHTS_0: add(new Float32Array(m.wgt), { componentType: 5126, count: m.wgt.length / 4, type: 'VEC4' }, 34962),
    },
    indices: add(new Uint16Array(m.idx), { componentType: 5123, count: m.idx.length, type: 'SCALAR' }, 34963),
    material,
  });
  const primitives = [prim(bodyMesh(), 0), prim(eyesMesh(), 1)];

  // Inverse bind matrices: joints carry no rotation at rest, so each is a translation back to the origin.
  const ibm = new Float32Array(JOINTS.length * 16);
  JOINTS.forEach((j, i) => { ibm.set([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -j.at[0], -j.at[1], -j.at[2], 1], i * 16); });
  const ibmAccessor = add(ibm, { componentType: 5126, count: JOINTS.length, type: 'MAT4' });

  const animations = Object.entries(CLIPS).map(([name, clip]) => {
    const input = add(new Float32Array(clip.times), { componentType: 5126, count: clip.times.length, type: 'SCALAR', min: [clip.times[0]], max: [clip.times.at(-1)] });
    const samplers = [], channels = [];
    for (const t of clip.tracks) {
      const flat = t.values.flat();
      const output = add(new Float32Array(flat), { componentType: 5126, count: t.values.length, type: t.path === 'rotation' ? 'VEC4' : 'VEC3' });
      samplers.push({ input, output, interpolation: 'LINEAR' });
      channels.push({ sampler: samplers.length - 1, target: { node: t.node, path: t.path } });
    }
    return { name, samplers, channels };
  });

  const nodes = [
    { name: 'Pip', mesh: 0, skin: 0 },
    ...JOINTS.map((j, i) => {
      const parent = j.parent >= 0 ? JOINTS[j.parent].at : [0, 0, 0];
      const children = JOINTS.map((c, k) => (c.parent === i ? k + 1 : -1)).filter((k) => k > 0);
      return { name: j.name, translation: j.at.map((v, k) => v - parent[k]), ...(children.length ? { children } : {}) };
    }),
  ];
  const json = {
    asset: { version: '2.0', generator: 'velkamo sample-sprite' },
    scene: 0,
    scenes: [{ name: 'Pip', nodes: [0, 1] }],
    nodes,
    meshes: [{ name: 'PipBody', primitives }],
    skins: [{ joints: [1, 2, 3], skeleton: 1, inverseBindMatrices: ibmAccessor }],
    materials: [
      { name: 'fur', pbrMetallicRoughness: { baseColorFactor: [0.56, 0.8, 0.96, 1], metallicFactor: 0, roughnessFactor: 0.8 } },
      { name: 'eye', pbrMetallicRoughness: { baseColorFactor: [0.08, 0.06, 0.05, 1], metallicFactor: 0, roughnessFactor: 0.4 } },
    ],
    animations,
    accessors,
    bufferViews,
    buffers: [{ byteLength }],
  };
  return packGlb(json, Buffer.concat(chunks));
}

function packGlb(json, bin) {
  const pad = (buf, fill) => Buffer.concat([buf, Buffer.alloc((4 - (buf.length % 4)) % 4, fill)]);
  const jsonChunk = pad(Buffer.from(JSON.stringify(json)), 0x20);
  const binChunk = pad(bin, 0);
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0x46546c67, 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + jsonChunk.length + 8 + binChunk.length, 8);
  const chunkHead = (len, type) => { const b = Buffer.alloc(8); b.writeUInt32LE(len, 0); b.writeUInt32LE(type, 4); return b; };
  return Buffer.concat([header, chunkHead(jsonChunk.length, 0x4e4f534a), jsonChunk, chunkHead(binChunk.length, 0x004e4942), binChunk]);
}
