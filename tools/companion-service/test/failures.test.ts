import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { buildApp } from '../src/app.ts';
import { MEDIA_DIR, startServer, type Server } from './helpers.ts';

let s: Server;
before(async () => (s = await startServer()));
after(() => s.stop());
beforeEach(() => s.control('reset'));

describe('injected failures answer what the client must survive', () => {
  const cases: [string, number, string, (body: string) => void][] = [
    ['unauthorized', 401, 'application/json', (b) => assert.deepEqual(JSON.parse(b), { message: 'access token has expired' })],
    ['not_found', 404, 'application/json', (b) => assert.deepEqual(JSON.parse(b), { message: 'not found' })],
    ['server_error_json', 500, 'application/json', (b) => assert.equal(JSON.parse(b).message, 'the companion service is having trouble')],
    ['server_error_html', 500, 'text/html', (b) => assert.match(b, /^<!doctype html>/)],
    ['not_json', 200, 'text/plain', (b) => assert.throws(() => JSON.parse(b))],
    ['not_array', 200, 'application/json', (b) => {
      const v = JSON.parse(b);
      assert.ok(!Array.isArray(v) && Array.isArray(v.items), 'an object that wraps the list');
    }],
  ];
  for (const [mode, status, type, check] of cases) {
    test(mode, async () => {
      await s.control('fail', { path: '/api/sprite', mode });
      const r = await s.get('/sprite');
      assert.equal(r.status, status);
      assert.ok(r.headers.get('content-type')!.startsWith(type));
      check(await r.text());
      // The failure stays until reset, and other routes are not touched.
      assert.equal((await s.get('/sprite')).status, status);
      assert.equal((await s.get('/sprite/mochi/manifest')).status, 200);
    });
  }

  test('times limits a failure, method and prefix narrow it', async () => {
    await s.control('fail', { path: '/api/sprite/*', method: 'GET', mode: 'server_error_json', times: 1 });
    assert.equal((await s.get('/sprite/mochi/manifest')).status, 500);
    assert.equal((await s.get('/sprite/mochi/manifest')).status, 200);
    await s.control('fail', { path: '/api/sprite/*', method: 'GET', mode: 'not_found' });
    assert.equal((await s.post('/sprite/chat', { message: 'hi' })).status, 200);
  });

  test('an empty media body is a 200 with no bytes, also for a range request', async () => {
    const url = `${s.origin}/media/mochi/idle.webm`;
    await s.control('fail', { path: '/media/mochi/idle.webm', mode: 'empty_body' });
    for (const headers of [{}, { Range: 'bytes=0-99' }] as Record<string, string>[]) {
      const r = await fetch(url, { headers });
      assert.equal(r.status, 200);
      assert.equal((await r.arrayBuffer()).byteLength, 0);
    }
    assert.ok((await (await fetch(`${s.origin}/media/mochi/idle.png`)).arrayBuffer()).byteLength > 0);
  });

  test('a clip can be answered with a web page, random bytes or a picture instead, ranges too', async () => {
    const url = `${s.origin}/media/mochi/idle.webm`;
    const webm = new Uint8Array(await (await fetch(url)).arrayBuffer());
    for (const [mode, type, head] of [
      ['html_page', /^text\/html/, '<!doctype'],
      ['random_bytes', /^video\/webm/, null],
      ['png_image', /^image\/png/, '\x89PNG'],
    ] as const) {
      await s.control('fail', { path: '/media/mochi/idle.webm', mode, times: 2 });
      for (const headers of [{}, { Range: 'bytes=0-99' }] as Record<string, string>[]) {
        const r = await fetch(url, { headers });
        assert.equal(r.status, 200, mode);
        assert.match(r.headers.get('content-type') ?? '', type);
        const body = new Uint8Array(await r.arrayBuffer());
        assert.ok(body.length > 0 && Buffer.compare(body.subarray(0, 4), webm.subarray(0, 4)) !== 0, mode);
        if (head) assert.equal(Buffer.from(body.subarray(0, head.length)).toString('latin1'), head);
      }
    }
    assert.deepEqual(new Uint8Array(await (await fetch(url)).arrayBuffer()), webm);
  });

  test('delayed headers outlast a client time-out, and arrive when waited for', async () => {
    await s.control('fail', { path: '/api/sprite', mode: 'delay', delayMs: 600 });
    await assert.rejects(fetch(`${s.api}/sprite`, { headers: { Authorization: 'Bearer demo-token' }, signal: AbortSignal.timeout(150) }), { name: 'TimeoutError' });
    const t0 = Date.now();
    const r = await s.get('/sprite');
    assert.ok(Date.now() - t0 >= 550);
    assert.equal((await r.json()).length, 4);
  });

  // A slow body takes SLOW_MS; its headers come at once. What a busy machine adds
  // to either stays far below the gap the tests look for between them.
  const SLOW_MS = 1500;

  test('a slow body sends its headers at once and the whole body later', async () => {
    await s.control('fail', { path: '/api/sprite/mochi/manifest', mode: 'slow_body', delayMs: SLOW_MS });
    const t0 = Date.now();
    const r = await s.get('/sprite/mochi/manifest');
    const headersAt = Date.now() - t0;
    const body = await r.json();
    const bodyAt = Date.now() - t0;
    assert.ok(bodyAt - headersAt > SLOW_MS / 3, `headers after ${headersAt} ms, body after ${bodyAt} ms`);
    assert.ok(bodyAt >= SLOW_MS - 50);
    assert.equal(body.assetType, 'video_sprite');
  });

  test('media bodies can come slowly, be cut off mid-stream, or the connection reset', async () => {
    const url = `${s.origin}/media/mochi/idle.mp4`;
    const whole = Buffer.from(await (await fetch(url)).arrayBuffer());

    await s.control('fail', { path: '/media/mochi/idle.mp4', mode: 'slow_body', delayMs: SLOW_MS, times: 1 });
    const t0 = Date.now();
    const slow = await fetch(url);
    const headersAt = Date.now() - t0;
    assert.ok(Buffer.from(await slow.arrayBuffer()).equals(whole), 'the same bytes, just later');
    const bodyAt = Date.now() - t0;
    assert.ok(bodyAt - headersAt > SLOW_MS / 3, `headers after ${headersAt} ms, body after ${bodyAt} ms`);
    assert.ok(bodyAt >= SLOW_MS - 50);

    await s.control('fail', { path: '/media/mochi/idle.mp4', mode: 'cut_body', times: 1 });
    const cut = await fetch(url);
    assert.equal(cut.status, 200);
    assert.equal(Number(cut.headers.get('content-length')), whole.length);
    await assert.rejects(cut.arrayBuffer());

    await s.control('fail', { path: '/media/mochi/idle.mp4', mode: 'reset', times: 1 });
    await assert.rejects(fetch(url));
    assert.ok(Buffer.from(await (await fetch(url)).arrayBuffer()).equals(whole), 'later requests are served normally');
  });

  test('a cut-off API body fails the reader too', async () => {
    await s.control('fail', { path: '/api/sprite/mochi/manifest', mode: 'cut_body', times: 1 });
    await assert.rejects(async () => (await s.get('/sprite/mochi/manifest')).text());
  });

  test('a hung request never answers until reset releases it', async () => {
    await s.control('fail', { path: '/api/auth/desktop/poll', mode: 'hang' });
    await assert.rejects(fetch(`${s.api}/auth/desktop/poll?code=x`, { signal: AbortSignal.timeout(400) }), { name: 'TimeoutError' });
    const pending = fetch(`${s.api}/auth/desktop/poll?code=y`).then(
      () => 'answered',
      () => 'dropped',
    );
    // Held only once the server has it.
    const deadline = Date.now() + 60_000;
    while (!(await s.requests('/api/auth/desktop/poll')).some((r: { url: string }) => r.url.endsWith('code=y'))) {
      assert.ok(Date.now() < deadline, 'the second poll never reached the server');
      await new Promise((r) => setTimeout(r, 50));
    }
    await s.control('reset');
    assert.equal(await pending, 'dropped');
    assert.equal((await fetch(`${s.api}/auth/desktop/poll?code=z`)).status, 200);
  });

  test('bad control requests are refused', async () => {
    const r = await fetch(`${s.origin}/__control/fail`, { method: 'POST', body: JSON.stringify({ path: '/api/sprite', mode: 'explode' }) });
    assert.equal(r.status, 400);
    assert.match((await r.json()).message, /mode must be one of/);
  });
});

test('control routes answer only loopback peers', async () => {
  const { app } = buildApp({ mediaDir: MEDIA_DIR, origin: () => 'http://127.0.0.1:1' });
  try {
    const far = await app.inject({ method: 'POST', url: '/__control/reset', remoteAddress: '192.168.1.20' });
    assert.equal(far.statusCode, 404);
    const listFar = await app.inject({ method: 'GET', url: '/__control/requests', remoteAddress: '10.0.0.2' });
    assert.equal(listFar.statusCode, 404);
    const near = await app.inject({ method: 'POST', url: '/__control/reset', remoteAddress: '127.0.0.1' });
    assert.equal(near.statusCode, 200);
    // The router decodes escapes: the guard must hold on the route it matched.
    for (const url of ['/%5F_control/reset', '/%5f%5fcontrol/reset', '/__control%2Freset']) {
      const sneaky = await app.inject({ method: 'POST', url, remoteAddress: '192.168.1.20' });
      assert.notEqual(sneaky.statusCode, 200, url);
    }
    // A page elsewhere that rebinds its name to 127.0.0.1 keeps its own Host header.
    for (const host of ['evil.test', 'evil.test:3300', '127.0.0.1.evil.test']) {
      const rebound = await app.inject({ method: 'POST', url: '/__control/reset', remoteAddress: '127.0.0.1', headers: { host } });
      assert.equal(rebound.statusCode, 404, host);
    }
    for (const host of ['127.0.0.1:3300', 'localhost', '[::1]:9']) {
      const own = await app.inject({ method: 'POST', url: '/__control/reset', remoteAddress: '127.0.0.1', headers: { host } });
      assert.equal(own.statusCode, 200, host);
    }
  } finally {
    await app.close();
  }
});
