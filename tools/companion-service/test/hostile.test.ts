import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { APP_ORIGIN, startServer, type Server } from './helpers.ts';

let s: Server;
before(async () => (s = await startServer()));
after(() => s.stop());
beforeEach(() => s.control('reset'));

describe('a manifest a test serves in place of the sprite\'s own', () => {
  test('is served as given on both manifest routes, with the origin filled in, until reset or null', async () => {
    const own = await (await s.get('/sprite/mochi/manifest')).json();
    const hostile = { ...own, scale: 1e308, actions: { idle: { alpha: 'asset://localhost/x', poster: '{origin}/media/mochi/idle.png' } } };
    await s.control('sprite-manifest', { id: 'mochi', manifest: hostile });
    const served = await (await s.get('/sprite/mochi/manifest')).json();
    assert.equal(served.scale, 1e308);
    assert.deepEqual(served.actions, { idle: { alpha: 'asset://localhost/x', poster: `${s.origin}/media/mochi/idle.png` } });
    assert.deepEqual((await (await s.get('/sprite/desktop/active')).json()).manifest, served);
    // Other sprites keep theirs.
    assert.deepEqual(Object.keys((await (await s.get('/sprite/studio%2FMochi%20Night/manifest')).json()).actions), Object.keys(own.actions));
    await s.control('sprite-manifest', { id: 'mochi', manifest: null });
    assert.deepEqual(await (await s.get('/sprite/mochi/manifest')).json(), own);
    await s.control('sprite-manifest', { id: 'mochi', manifest: hostile });
    await s.control('reset');
    assert.deepEqual(await (await s.get('/sprite/mochi/manifest')).json(), own);
  });

  test('needs a ready sprite and an object', async () => {
    for (const body of [{ id: 'mochi-winter', manifest: {} }, { id: 'nobody', manifest: {} }, { id: 'mochi', manifest: [1] }]) {
      await assert.rejects(s.control('sprite-manifest', body), /400/);
    }
  });
});

describe('a generated body', () => {
  test('has the asked size, announced or not, and the pages may read it', async () => {
    for (const [query, announced] of [['', '5000000'], ['?length=none', null]] as const) {
      const r = await fetch(`${s.origin}/generated/5000000${query}`, { headers: { Origin: APP_ORIGIN } });
      assert.equal(r.status, 200);
      assert.equal(r.headers.get('content-length'), announced);
      assert.equal(r.headers.get('access-control-allow-origin'), APP_ORIGIN);
      const body = new Uint8Array(await r.arrayBuffer());
      assert.equal(body.byteLength, 5_000_000);
      assert.ok(body.every((b) => b === 0));
    }
  });

  test('stops being made when the reader goes away', async () => {
    const controller = new AbortController();
    const r = await fetch(`${s.origin}/generated/${2 ** 40}?length=none`, { signal: controller.signal });
    const reader = r.body!.getReader();
    let got = 0;
    while (got < 1 << 20) got += (await reader.read()).value!.byteLength;
    controller.abort();
    // The server still answers at once.
    assert.equal((await s.get('/sprite')).status, 200);
  });

  test('refuses a size that is no byte count', async () => {
    assert.equal((await fetch(`${s.origin}/generated/-1`)).status, 400);
    assert.equal((await fetch(`${s.origin}/generated/lots`)).status, 400);
  });
});
