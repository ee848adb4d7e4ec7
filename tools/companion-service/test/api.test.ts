import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { APP_ORIGIN, DEMO, startServer, type Server } from './helpers.ts';

let s: Server;
before(async () => (s = await startServer()));
after(() => s.stop());
beforeEach(() => s.control('reset'));

describe('password sign-in', () => {
  test('right credentials answer the token and the user object', async () => {
    const r = await s.post('/auth/login', { email: DEMO.email, password: DEMO.password }, null);
    assert.equal(r.status, 200);
    assert.match(r.headers.get('content-type')!, /^application\/json/);
    const body = await r.json();
    assert.equal(body.accessToken, DEMO.token);
    assert.equal(body.user.email, DEMO.email);
  });

  const refusals: [string, unknown, number, string][] = [
    ['wrong password', { email: DEMO.email, password: 'nope' }, 401, 'Invalid email or password.'],
    ['password with a trailing blank is not trimmed', { email: DEMO.email, password: 'velkamo ' }, 401, 'Invalid email or password.'],
    ['missing password', { email: DEMO.email }, 400, 'email and password are required'],
    ['body that is not JSON', 'email=demo', 400, 'request body must be a JSON object'],
  ];
  for (const [name, body, status, message] of refusals) {
    test(`refuses: ${name}`, async () => {
      const r = await s.post('/auth/login', body, null);
      assert.equal(r.status, status);
      assert.deepEqual(await r.json(), { message });
    });
  }
});

describe('authorised endpoints refuse a missing, revoked or unknown token with 401 and a message', () => {
  const calls: [string, () => (token: string | null) => Promise<Response>][] = [
    ['GET /sprite', () => (t) => s.get('/sprite', t)],
    ['GET /sprite/mochi/manifest', () => (t) => s.get('/sprite/mochi/manifest', t)],
    ['GET /sprite/desktop/active', () => (t) => s.get('/sprite/desktop/active', t)],
    ['POST /sprite/chat', () => (t) => s.post('/sprite/chat', { message: 'hi', nickname: '', locale: 'en', clientTime: 'now' }, t)],
    ['GET /pet/pip/manifest', () => (t) => s.get('/pet/pip/manifest', t)],
    ['GET /pet/mochi/bubble', () => (t) => s.get('/pet/mochi/bubble?locale=en', t)],
  ];
  const tokens: [string | null, string][] = [
    [null, 'missing access token'],
    ['revoked-token', 'access token has been revoked'],
    ['made-up-token', 'invalid access token'],
  ];
  for (const [name, call] of calls) {
    test(name, async () => {
      for (const [token, message] of tokens) {
        const r = await call()(token);
        assert.equal(r.status, 401, `${name} with ${token}`);
        assert.deepEqual(await r.json(), { message });
      }
    });
  }
});

describe('sprite catalogue', () => {
  test('the list mixes ready and unfinished sprites with every summary field', async () => {
    const r = await s.get('/sprite');
    assert.equal(r.status, 200);
    const list = await r.json();
    assert.ok(Array.isArray(list));
    for (const item of list) {
      for (const k of ['id', 'name', 'productType', 'plan', 'previewUrl', 'characterBaseUrl', 'status']) assert.equal(typeof item[k], 'string', k);
      assert.ok(item.previewUrl.startsWith(s.origin), 'media URLs are absolute');
    }
    const ready = list.filter((x: any) => x.status === 'done').map((x: any) => x.id);
    assert.deepEqual(ready, ['mochi', 'studio/Mochi Night']);
    assert.ok(list.some((x: any) => x.status !== 'done' && x.name === ''), 'one unfinished sprite has no name, so the product type shows');
  });

  test('an account without sprites gets an empty list and no active sprite', async () => {
    assert.deepEqual(await (await s.get('/sprite', 'empty-token')).json(), []);
    const r = await s.get('/sprite/desktop/active', 'empty-token');
    assert.equal(r.status, 404);
    assert.deepEqual(await r.json(), { message: 'no active sprite' });
  });

  test('an id with "/" and a space is found through its percent-encoded path, which is kept as sent', async () => {
    const path = `/sprite/${encodeURIComponent('studio/Mochi Night')}/manifest`;
    const r = await s.get(path);
    assert.equal(r.status, 200);
    assert.equal((await r.json()).name, 'Mochi (night)');
    const [logged] = await s.requests('/api/sprite/studio');
    assert.equal(logged.url, '/api/sprite/studio%2FMochi%20Night/manifest');
  });

  test('manifest failures: unknown, foreign and unfinished sprites', async () => {
    assert.equal((await s.get('/sprite/nobody/manifest')).status, 404);
    assert.equal((await s.get('/sprite/mochi/manifest', 'empty-token')).status, 404);
    const r = await s.get('/sprite/mochi-winter/manifest');
    assert.equal(r.status, 409);
    assert.deepEqual(await r.json(), { message: 'sprite is still being prepared' });
  });

  test('the active sprite carries its id and the same manifest as the manifest endpoint', async () => {
    const active = await (await s.get('/sprite/desktop/active')).json();
    assert.equal(active.id, 'mochi');
    assert.deepEqual(active.manifest, await (await s.get('/sprite/mochi/manifest')).json());
  });

  test('manifest actions keep idle first and walk second (document order)', async () => {
    const m = await (await s.get('/sprite/mochi/manifest')).json();
    assert.deepEqual(Object.keys(m.actions).slice(0, 2), ['idle', 'walk']);
    assert.equal(m.defaultAction, 'idle');
  });
});

describe('legacy pet and bubbles', () => {
  test('the pet manifest names a GLB and one clip per action', async () => {
    const m = await (await s.get('/pet/pip/manifest')).json();
    assert.match(m.glb, /\/media\/pip\/pip\.glb$/);
    assert.deepEqual(Object.keys(m.animations), ['idle', 'walk', 'jump']);
    for (const a of Object.values<any>(m.animations)) assert.ok(a.url.startsWith(s.origin) && a.clip);
  });

  test('bubble lines follow the locale, fall back to English and rotate', async () => {
    const text = async (q: string) => (await (await s.get(`/pet/mochi/bubble${q}`)).json()).text;
    assert.equal(await text('?locale=zh'), '嗨！又见到你啦。');
    assert.equal(await text('?locale=zh'), '要不要休息一下？');
    assert.equal(await text(''), 'I like sitting here with you.');
    assert.equal(await text('?locale=xx'), 'Hi! Nice to see you again.');
  });

  test('pet paths take the id unencoded, "/" included', async () => {
    const r = await s.get('/pet/studio/Mochi Night/bubble?locale=en');
    assert.equal(r.status, 200);
    const [logged] = await s.requests('/api/pet/studio');
    assert.equal(logged.url, '/api/pet/studio/Mochi%20Night/bubble?locale=en');
    assert.equal((await s.get('/pet/unknown/bubble')).status, 404);
    assert.equal((await s.get('/pet/pip/other')).status, 404);
  });
});

describe('chat', () => {
  const ask = (message: string, extra = {}) => s.post('/sprite/chat', { message, nickname: '', locale: 'en', clientTime: 'Monday, 1 January 2025 10:00', ...extra });

  test('replies in the locale with the nickname in front', async () => {
    assert.deepEqual(await (await ask('hello', { nickname: 'Ann' })).json(), { ok: true, text: 'Ann, you said "hello". I\'m always happy to chat!' });
    assert.match((await (await ask('你好', { locale: 'zh' })).json()).text, /^你说“你好”/);
  });

  test('the daily allowance of 20 ends in reason "quota" and comes back the next day', async () => {
    for (let i = 0; i < 20; i++) assert.equal((await (await ask(`m${i}`)).json()).ok, true);
    assert.deepEqual(await (await ask('one more')).json(), { ok: false, text: '', reason: 'quota' });
    await s.control('clock', { advanceMs: 24 * 3600 * 1000 });
    assert.equal((await (await ask('new day')).json()).ok, true);
  });

  test('an empty message is a 400 with a message', async () => {
    const r = await ask('   ');
    assert.equal(r.status, 400);
    assert.deepEqual(await r.json(), { message: 'message is required' });
  });
});

describe('weather', () => {
  const cases: [string, unknown][] = [
    ['', { ok: true, text: '多云 Cloudy', temp: 21 }],
    ['?city=London', { ok: true, text: '小雨 Light rain', temp: 12 }],
    ['?city=Sapporo', { ok: true, text: '大雪 Heavy snow', temp: -4 }],
    ['?city=Dubai', { ok: true, text: '晴 Sunny', temp: 38 }],
    ['?city=Reykjavik', { ok: true, text: '阴 Overcast', temp: 0 }],
    ['?city=Atlantis', { ok: false, text: '', temp: null, message: 'unknown city' }],
  ];
  for (const [query, expected] of cases) {
    test(`weather${query || ' without a city'} needs no token`, async () => {
      const r = await s.get(`/sprite/weather${query}`, null);
      assert.equal(r.status, 200);
      assert.deepEqual(await r.json(), expected);
    });
  }
});

describe('diagnostics report and update manifest', () => {
  test('a report body is recorded exactly as sent', async () => {
    const body = '{"appVersion":"0.3.4","kind":"beacon","logTail":null,"metadata":{"softwareRender":false}}';
    const r = await fetch(`${s.api}/sprite/desktop-report`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
    assert.equal(r.status, 200);
    const [logged] = await s.requests('/api/sprite/desktop-report');
    assert.equal(logged.body, body);
    assert.equal(logged.headers['content-type'], 'application/json');
  });

  test('the update manifest offers the current version until a test replaces it', async () => {
    const url = `${s.origin}/desktop/velkamo/latest.json`;
    assert.equal((await (await fetch(url)).json()).version, '0.3.4');
    await s.control('update-manifest', { version: '0.4.0', platforms: {} });
    assert.equal((await (await fetch(url)).json()).version, '0.4.0');
    await s.control('reset');
    assert.equal((await (await fetch(url)).json()).version, '0.3.4');
  });
});

describe('cross-origin access from the pages', () => {
  test('the app origin may call the API with a token (preflight and request)', async () => {
    const pre = await fetch(`${s.api}/sprite`, {
      method: 'OPTIONS',
      headers: { Origin: APP_ORIGIN, 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'authorization' },
    });
    assert.equal(pre.status, 204);
    assert.equal(pre.headers.get('access-control-allow-origin'), APP_ORIGIN);
    assert.match(pre.headers.get('access-control-allow-headers')!, /Authorization/);
    const r = await s.get('/sprite', undefined, { Origin: APP_ORIGIN });
    assert.equal(r.headers.get('access-control-allow-origin'), APP_ORIGIN);
  });

  test('a foreign origin gets no permission', async () => {
    const r = await s.get('/sprite', undefined, { Origin: 'https://evil.example' });
    assert.equal(r.headers.get('access-control-allow-origin'), null);
  });

  test('media answer byte ranges with the headers a page may read', async () => {
    const m = await (await s.get('/sprite/mochi/manifest')).json();
    const whole = await fetch(m.actions.idle.alpha, { headers: { Origin: APP_ORIGIN } });
    const size = Number(whole.headers.get('content-length'));
    assert.equal(whole.status, 200);
    assert.equal(whole.headers.get('content-type'), 'video/webm');
    assert.equal(whole.headers.get('access-control-allow-origin'), APP_ORIGIN);
    assert.equal((await whole.arrayBuffer()).byteLength, size);
    const part = await fetch(m.actions.idle.alpha, { headers: { Origin: APP_ORIGIN, Range: 'bytes=4-11' } });
    assert.equal(part.status, 206);
    assert.equal(part.headers.get('content-range'), `bytes 4-11/${size}`);
    assert.match(part.headers.get('access-control-expose-headers')!, /Content-Range/);
    assert.equal((await part.arrayBuffer()).byteLength, 8);
  });
});
