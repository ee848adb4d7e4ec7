import { randomBytes } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pipeline, Readable } from 'node:stream';
import cors from '@fastify/cors';
import fastifyStatic from '@fastify/static';
import Fastify, { type FastifyInstance, type FastifyReply, type FastifyRequest } from 'fastify';
import { ACCOUNTS, BUBBLES, chatReply, PETS, REVOKED_TOKEN, SPRITES, WEATHER, type Account } from './data.ts';
import { missingCodePage, signInPage } from './signin-page.ts';
import { FAILURE_MODES, State, type FailureMode, type FailureRule } from './state.ts';

export interface AppOptions {
  /** Folder made by the sample sprite generator. */
  mediaDir: string;
  /** Origin written into media URLs, e.g. "http://127.0.0.1:3300"; read per request so port 0 works. */
  origin: () => string;
}

// The pages run under the app scheme; loopback web origins are for tools and
// browser-based tests. "null" covers documents without an origin (file pages, sandboxed frames).
const ALLOWED_ORIGIN = /^(velkamo:\/\/localhost|null|https?:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d+)?)$/;
const LOOPBACK = new Set(['127.0.0.1', '::1', '::ffff:127.0.0.1']);
const CONTROL = '/__control';

class HttpError extends Error {
  constructor(readonly status: number, message: string) {
    super(message);
  }
}

declare module 'fastify' {
  interface FastifyRequest {
    injected?: FailureRule;
  }
}

const rawPath = (req: FastifyRequest) => req.url.split('?')[0];
// Decided on the route the router matched, not on the raw URL: the router decodes
// percent-escapes, so "/%5F_control/reset" reaches the same handler.
const isControl = (req: FastifyRequest) => (req.routeOptions?.url ?? '').startsWith(CONTROL);
// A page on another site that resolves its own name to 127.0.0.1 still sends its own Host.
const LOOPBACK_HOST = /^(127\.0\.0\.1|localhost|\[::1\])(:\d+)?$/i;

function json(req: FastifyRequest): Record<string, unknown> {
  if (typeof req.body !== 'string' || req.body === '') throw new HttpError(400, 'request body must be JSON');
  try {
    const v = JSON.parse(req.body);
    if (v && typeof v === 'object' && !Array.isArray(v)) return v;
  } catch {
    // answered below
  }
  throw new HttpError(400, 'request body must be a JSON object');
}

function accountFor(req: FastifyRequest): Account {
  const header = req.headers.authorization ?? '';
  const m = /^Bearer (.+)$/.exec(header);
  if (!m) throw new HttpError(401, 'missing access token');
  if (m[1] === REVOKED_TOKEN) throw new HttpError(401, 'access token has been revoked');
  const account = ACCOUNTS.find((a) => a.token === m[1]);
  if (!account) throw new HttpError(401, 'invalid access token');
  return account;
}

export function buildApp(opts: AppOptions): { app: FastifyInstance; state: State } {
  const state = new State();
  const app = Fastify({ logger: false, forceCloseConnections: true });
  const mediaDir = resolve(opts.mediaDir);
  const mediaUrl = (folder: string, file: string) => `${opts.origin()}/media/${folder}/${file}`;

  const readMedia = <T>(folder: string, file: string): T => {
    const p = join(mediaDir, folder, file);
    if (!existsSync(p)) throw new HttpError(503, `sample media missing: run tools/sample-sprite/generate.sh ${mediaDir}`);
    return JSON.parse(readFileSync(p, 'utf8')) as T;
  };

  // Bodies are kept as text: the request log records them as sent, and each route parses what it needs.
  app.removeAllContentTypeParsers();
  app.addContentTypeParser('*', { parseAs: 'string' }, (_req, body, done) => done(null, body));

  app.register(cors, {
    origin: (origin, cb) => cb(null, origin === undefined || ALLOWED_ORIGIN.test(origin)),
    methods: ['GET', 'POST', 'HEAD', 'OPTIONS'],
    allowedHeaders: ['Authorization', 'Content-Type', 'Range'],
    exposedHeaders: ['Content-Length', 'Content-Range', 'Accept-Ranges'],
    maxAge: 600,
  });

  app.setErrorHandler((err: Error & { statusCode?: number }, _req, reply) => {
    const status = err instanceof HttpError ? err.status : (err.statusCode ?? 500);
    reply.code(status).send({ message: err.message });
  });

  app.addHook('onRequest', async (req, reply) => {
    if (isControl(req) && (!LOOPBACK.has(req.socket.remoteAddress ?? '') || !LOOPBACK_HOST.test(req.headers.host ?? ''))) {
      return reply.code(404).send({ message: 'not found' });
    }
  });

  // Log, then apply any injected failure; both after the body is read so the log has it.
  app.addHook('preHandler', async (req, reply) => {
    if (isControl(req)) return;
    state.log({
      at: state.now(),
      method: req.method,
      url: req.url,
      headers: req.headers,
      body: typeof req.body === 'string' ? req.body : null,
    });
    const rule = state.takeFailure(req.method, rawPath(req));
    if (!rule) return;
    req.injected = rule;
    if (await applyBefore(rule, reply, state)) return reply;
  });

  app.addHook('onSend', async (req, reply, payload) => {
    const rule = req.injected;
    if (!rule) return payload;
    if (rule.mode === 'empty_body') {
      if (payload instanceof Readable) payload.destroy();
      reply.code(200).removeHeader('content-range');
      reply.header('content-length', '0');
      return '';
    }
    const other = otherBody[rule.mode as keyof typeof otherBody];
    if (other) {
      if (payload instanceof Readable) payload.destroy();
      const { type, body } = other();
      reply.code(200).removeHeader('content-range');
      if (type) reply.type(type);
      reply.header('content-length', String(body.length));
      return body;
    }
    if (rule.mode === 'not_array' && typeof payload === 'string') {
      reply.removeHeader('content-length');
      return JSON.stringify({ items: JSON.parse(payload) });
    }
    if (rule.mode === 'slow_body') {
      if (typeof payload === 'string') {
        reply.removeHeader('content-length');
        return trickle(Buffer.from(payload), rule.delayMs);
      }
      if (payload instanceof Readable) return trickle(await collect(payload), rule.delayMs);
    }
    if (rule.mode === 'cut_body' && (typeof payload === 'string' || payload instanceof Readable)) {
      const body = typeof payload === 'string' ? Buffer.from(payload) : await collect(payload);
      reply.header('content-length', String(body.length));
      return cutOff(body);
    }
    return payload;
  });

  app.addHook('onClose', async () => state.releaseHung());

  // ---- the service API ----

  app.post('/api/auth/login', async (req) => {
    const body = json(req);
    if (typeof body.email !== 'string' || typeof body.password !== 'string' || !body.email || !body.password) {
      throw new HttpError(400, 'email and password are required');
    }
    const email = body.email.toLowerCase();
    const account = ACCOUNTS.find((a) => a.email === email && a.password === body.password);
    if (!account) throw new HttpError(401, 'Invalid email or password.');
    return { accessToken: account.token, user: account.user };
  });

  app.get('/api/auth/desktop/poll', async (req, reply) => {
    const code = (req.query as Record<string, string | undefined>).code;
    if (!code) return reply.code(400).send({ status: 'error', message: 'code is required' });
    const r = state.pollCode(code);
    if (r.status !== 'ok') return { status: r.status };
    return { status: 'ok', accessToken: r.account.token, user: r.account.user };
  });

  const summary = (id: string) => {
    const s = SPRITES.find((x) => x.id === id)!;
    return {
      id: s.id,
      name: s.name,
      productType: s.productType,
      plan: s.plan,
      previewUrl: mediaUrl('mochi', s.media ? 'idle.png' : 'sleep.png'),
      characterBaseUrl: mediaUrl('mochi', 'sit.png'),
      status: s.status,
    };
  };

  const spriteManifest = (id: string) => {
    const s = SPRITES.find((x) => x.id === id);
    if (!s) throw new HttpError(404, 'sprite not found');
    if (state.manifestOverrides.has(id)) return withOrigin(state.manifestOverrides.get(id), opts.origin());
    if (!s.media) throw new HttpError(409, 'sprite is still being prepared');
    const d = readMedia<SpriteDescription>(s.media, 'sprite.json');
    const url = (f: string) => mediaUrl(s.media!, f);
    return {
      version: 2,
      assetType: 'video_sprite',
      name: s.name,
      defaultAction: d.defaultAction,
      scale: d.scale,
      subjectKind: d.subjectKind,
      actions: Object.fromEntries(
        d.actions.map((a) => [
          a.name,
          { alpha: url(a.alpha), alphaMp4: url(a.alphaMp4), poster: url(a.poster), durationMs: a.durationMs, triggers: a.triggers },
        ]),
      ),
      voice: Object.fromEntries(Object.entries(d.voice).map(([k, f]) => [k, url(f)])),
      sfx: Object.fromEntries(Object.entries(d.sfx).map(([k, f]) => [k, url(f)])),
    };
  };

  const ownSprite = (account: Account, id: string) => {
    if (!account.sprites.includes(id)) throw new HttpError(404, 'sprite not found');
    return id;
  };

  app.get('/api/sprite', async (req) => accountFor(req).sprites.map(summary));

  app.get('/api/sprite/desktop/active', async (req) => {
    const account = accountFor(req);
    if (!account.active) throw new HttpError(404, 'no active sprite');
    return { id: account.active, manifest: spriteManifest(account.active) };
  });

  // Fastify decodes the parameter once, so "a%2Fb" arrives as the id "a/b".
  app.get('/api/sprite/:id/manifest', async (req) => {
    const account = accountFor(req);
    return spriteManifest(ownSprite(account, (req.params as { id: string }).id));
  });

  app.post('/api/sprite/chat', async (req) => {
    const account = accountFor(req);
    const body = json(req);
    const message = typeof body.message === 'string' ? body.message.trim() : '';
    if (!message) throw new HttpError(400, 'message is required');
    if (!state.countChat(account)) return { ok: false, text: '', reason: 'quota' };
    const locale = typeof body.locale === 'string' ? body.locale : 'en';
    const nickname = typeof body.nickname === 'string' ? body.nickname : '';
    return { ok: true, text: chatReply(locale, nickname, message) };
  });

  app.get('/api/sprite/weather', async (req) => {
    const city = ((req.query as Record<string, string | undefined>).city ?? '').trim().toLowerCase();
    const w = WEATHER[city];
    if (!w) return { ok: false, text: '', temp: null, message: 'unknown city' };
    return { ok: true, text: w.text, temp: w.temp };
  });

  app.post('/api/sprite/desktop-report', async () => ({ ok: true }));

  // Pet ids travel unencoded, so an id may itself contain "/": take everything up to the last segment.
  app.get('/api/pet/*', async (req) => {
    const account = accountFor(req);
    const m = /^\/api\/pet\/(.+)\/(manifest|bubble)$/.exec(rawPath(req));
    if (!m) throw new HttpError(404, 'not found');
    const id = decodeURIComponent(m[1]);
    if (m[2] === 'manifest') {
      if (!account.pets.includes(id)) throw new HttpError(404, 'pet not found');
      const d = readMedia<PetDescription>(PETS[id], 'pet.json');
      return {
        glb: mediaUrl(PETS[id], d.glb),
        faceDir: d.faceDir,
        scale: d.scale,
        animations: Object.fromEntries(Object.entries(d.animations).map(([k, a]) => [k, { url: mediaUrl(PETS[id], a.url), clip: a.clip }])),
      };
    }
    if (!account.pets.includes(id) && !account.sprites.includes(id)) throw new HttpError(404, 'sprite not found');
    const locale = (req.query as Record<string, string | undefined>).locale ?? 'en';
    const lines = BUBBLES[locale] ?? BUBBLES.en;
    const key = `${account.user.id}:${id}`;
    const turn = state.bubbleTurns.get(key) ?? 0;
    state.bubbleTurns.set(key, turn + 1);
    return { text: lines[turn % lines.length] };
  });

  app.get('/desktop/velkamo/latest.json', async () => state.updateManifest);

  // A body of any size, made as it is sent (for the client's size bound): zero bytes
  // with the length announced, or with `?length=none` sent in chunks without it.
  app.get('/generated/:bytes', async (req, reply) => {
    const size = Number((req.params as { bytes: string }).bytes);
    if (!Number.isSafeInteger(size) || size < 0) throw new HttpError(400, 'bytes must be a byte count');
    const announced = (req.query as Record<string, string | undefined>).length !== 'none';
    reply.hijack();
    const res = reply.raw;
    res.writeHead(200, { 'content-type': 'video/webm', ...(announced ? { 'content-length': String(size) } : {}), ...corsFor(req) });
    pipeline(zeros(size), res, () => undefined);
  });

  // Release archives a test has offered; `cutAt` ends the connection after so
  // many bytes while the announced length stays the whole file's.
  app.get('/desktop/velkamo/releases/:name', async (req, reply) => {
    const offer = state.releases.get((req.params as { name: string }).name);
    if (!offer) throw new HttpError(404, 'release not found');
    const bytes = readFileSync(offer.file);
    reply.hijack();
    const res = reply.raw;
    res.writeHead(200, { 'content-type': 'application/gzip', 'content-length': String(bytes.length) });
    if (offer.cutAt === undefined) {
      res.end(bytes);
    } else {
      res.write(bytes.subarray(0, offer.cutAt), () => res.destroy());
    }
  });

  // ---- the web sign-in page ----

  const lang = (req: FastifyRequest) => {
    const l = (req.params as { lang: string }).lang;
    if (!['en', 'zh', 'ja'].includes(l)) throw new HttpError(404, 'not found');
    return l;
  };

  app.get('/:lang/auth', async (req, reply) => {
    const l = lang(req);
    const q = req.query as Record<string, string | undefined>;
    reply.type('text/html; charset=utf-8');
    if (!q.desktop_code) return reply.code(400).send(missingCodePage(l));
    return signInPage(l, q.desktop_code, q.provider ?? '', state.seeCode(q.desktop_code));
  });

  app.post('/:lang/auth/approve', async (req, reply) => {
    const l = lang(req);
    const form = new URLSearchParams(typeof req.body === 'string' ? req.body : '');
    const code = form.get('desktop_code') ?? '';
    reply.type('text/html; charset=utf-8');
    if (!code) return reply.code(400).send(missingCodePage(l));
    const ok = state.approveCode(code, ACCOUNTS[0]);
    return reply.code(ok ? 200 : 410).send(signInPage(l, code, form.get('provider') ?? '', ok ? 'approved' : 'expired'));
  });

  // ---- media: clips, posters, voice lines, sounds, models (byte ranges by @fastify/static) ----

  app.register(fastifyStatic, { root: mediaDir, prefix: '/media/', acceptRanges: true, cacheControl: false, dotfiles: 'deny' });

  // ---- control routes for tests (loopback only) ----

  app.post(`${CONTROL}/reset`, async () => {
    state.reset();
    return { ok: true };
  });

  app.post(`${CONTROL}/fail`, async (req) => {
    const b = json(req);
    if (typeof b.path !== 'string' || !b.path.startsWith('/')) throw new HttpError(400, 'path must start with "/"');
    if (!FAILURE_MODES.includes(b.mode as FailureMode)) throw new HttpError(400, `mode must be one of ${FAILURE_MODES.join(', ')}`);
    const rule: FailureRule = {
      path: b.path,
      method: typeof b.method === 'string' ? b.method : undefined,
      mode: b.mode as FailureMode,
      delayMs: typeof b.delayMs === 'number' ? b.delayMs : 20000,
      times: typeof b.times === 'number' ? b.times : Infinity,
    };
    state.failures.unshift(rule);
    return { ok: true };
  });

  app.post(`${CONTROL}/approve`, async (req) => {
    const b = json(req);
    const account = ACCOUNTS.find((a) => a.email === (b.email ?? ACCOUNTS[0].email));
    if (typeof b.code !== 'string' || !account) throw new HttpError(400, 'code and a known email are required');
    if (!state.approveCode(b.code, account)) throw new HttpError(410, 'sign-in code has expired');
    return { ok: true };
  });

  app.post(`${CONTROL}/clock`, async (req) => {
    const b = json(req);
    if (typeof b.advanceMs !== 'number' || !Number.isFinite(b.advanceMs)) throw new HttpError(400, 'advanceMs must be a number');
    state.clockOffset += b.advanceMs;
    return { now: state.now() };
  });

  // The manifest served for a sprite id from now on, as given; "{origin}" in its
  // texts becomes the stand-in's origin. `manifest: null` serves the sprite's own again.
  app.post(`${CONTROL}/sprite-manifest`, async (req) => {
    const b = json(req);
    if (typeof b.id !== 'string' || !SPRITES.some((x) => x.id === b.id && x.media)) throw new HttpError(400, 'id must name a ready sprite');
    if (b.manifest === null) state.manifestOverrides.delete(b.id);
    else if (b.manifest && typeof b.manifest === 'object' && !Array.isArray(b.manifest)) state.manifestOverrides.set(b.id, b.manifest);
    else throw new HttpError(400, 'manifest must be a JSON object or null');
    return { ok: true };
  });

  app.post(`${CONTROL}/update-manifest`, async (req) => {
    state.updateManifest = json(req);
    return { ok: true };
  });

  app.post(`${CONTROL}/release`, async (req) => {
    const b = json(req);
    if (typeof b.name !== 'string' || !/^[\w.-]+$/.test(b.name)) throw new HttpError(400, 'name must be a plain file name');
    if (typeof b.file !== 'string' || !existsSync(b.file)) throw new HttpError(400, 'file must name an existing file');
    if (b.cutAt !== undefined && (typeof b.cutAt !== 'number' || b.cutAt < 0)) throw new HttpError(400, 'cutAt must be a byte count');
    state.releases.set(b.name, { file: b.file, cutAt: b.cutAt as number | undefined });
    return { ok: true };
  });

  app.get(`${CONTROL}/requests`, async (req) => {
    const prefix = (req.query as Record<string, string | undefined>).path ?? '';
    return state.requests.filter((r) => r.url.startsWith(prefix));
  });

  return { app, state };
}

const TINY_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

/** Bodies that replace the route's own with 200: what a misconfigured host or a captive portal hands out. */
const otherBody: Partial<Record<FailureMode, () => { type?: string; body: Buffer }>> = {
  html_page: () => ({
    type: 'text/html; charset=utf-8',
    body: Buffer.from('<!doctype html><html><head><title>Sign in</title></head><body><h1>Sign in to continue</h1></body></html>'),
  }),
  random_bytes: () => ({ body: randomBytes(4096) }),
  png_image: () => ({ type: 'image/png', body: TINY_PNG }),
};

/** Acts on a rule before the route runs; true when the reply is taken over. */
async function applyBefore(rule: FailureRule, reply: FastifyReply, state: State): Promise<boolean> {
  const html = '<!doctype html><html><body><h1>500 Internal Server Error</h1></body></html>';
  const immediate: Partial<Record<FailureMode, () => unknown>> = {
    unauthorized: () => reply.code(401).send({ message: 'access token has expired' }),
    not_found: () => reply.code(404).send({ message: 'not found' }),
    server_error_json: () => reply.code(500).send({ message: 'the companion service is having trouble' }),
    server_error_html: () => reply.code(500).type('text/html; charset=utf-8').send(html),
    not_json: () => reply.code(200).type('text/plain; charset=utf-8').send('this is not JSON'),
  };
  const act = immediate[rule.mode];
  if (act) {
    act();
    return true;
  }
  if (rule.mode === 'delay') await new Promise((r) => setTimeout(r, rule.delayMs));
  if (rule.mode === 'reset') {
    reply.hijack();
    reply.raw.socket?.resetAndDestroy();
    return true;
  }
  if (rule.mode === 'hang') {
    reply.hijack();
    state.hung.add(reply.raw);
    reply.raw.on('close', () => state.hung.delete(reply.raw));
    return true;
  }
  return false;
}

/** A copy of `value` with "{origin}" in every text replaced. */
function withOrigin(value: unknown, origin: string): unknown {
  if (typeof value === 'string') return value.replaceAll('{origin}', origin);
  if (Array.isArray(value)) return value.map((v) => withOrigin(v, origin));
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, withOrigin(v, origin)]));
  }
  return value;
}

/** The CORS answer headers of a hijacked reply (the plugin no longer adds them). */
function corsFor(req: FastifyRequest): Record<string, string> {
  const origin = req.headers.origin;
  return origin && ALLOWED_ORIGIN.test(origin) ? { 'access-control-allow-origin': origin, 'access-control-expose-headers': 'Content-Length' } : {};
}

/** `size` zero bytes in 64 KiB pieces, made as the reader takes them. */
function zeros(size: number): Readable {
  const piece = Buffer.alloc(64 * 1024);
  let left = size;
  return new Readable({
    read() {
      if (left <= 0) return void this.push(null);
      const n = Math.min(piece.length, left);
      left -= n;
      this.push(n === piece.length ? piece : piece.subarray(0, n));
    },
  });
}

async function collect(stream: Readable): Promise<Buffer> {
  const parts: Buffer[] = [];
  for await (const chunk of stream) parts.push(Buffer.isBuffer(chunk) ? chunk : Buffer.from(chunk));
  return Buffer.concat(parts);
}

/** The whole body in ten pieces spread over totalMs. */
function trickle(body: Buffer, totalMs: number): Readable {
  const parts = 10;
  const size = Math.ceil(body.length / parts) || 1;
  let i = 0;
  return new Readable({
    read() {
      if (i >= body.length) return void this.push(null);
      const chunk = body.subarray(i, i + size);
      i += size;
      setTimeout(() => this.push(chunk), totalMs / parts);
    },
  });
}

/** The first half of the body, then a failure that makes the server drop the connection. */
function cutOff(body: Buffer): Readable {
  let sent = false;
  return new Readable({
    read() {
      if (!sent) {
        sent = true;
        this.push(body.subarray(0, Math.floor(body.length / 2)));
        return;
      }
      setTimeout(() => this.destroy(new Error('body cut off on purpose')), 50);
    },
  });
}

interface SpriteDescription {
  subjectKind: string;
  scale: number;
  defaultAction: string;
  actions: { name: string; alpha: string; alphaMp4: string; poster: string; durationMs: number; triggers: string[] }[];
  voice: Record<string, string>;
  sfx: Record<string, string>;
}

interface PetDescription {
  glb: string;
  faceDir: string;
  scale: number;
  animations: Record<string, { url: string; clip: string }>;
}
