import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after, before, beforeEach, describe, test } from 'node:test';
import { startServer, type Server } from './helpers.ts';

let s: Server;
before(async () => (s = await startServer()));
after(() => s.stop());
beforeEach(() => s.control('reset'));

const poll = async (code: string) => {
  const r = await fetch(`${s.api}/auth/desktop/poll?code=${encodeURIComponent(code)}`);
  return { status: r.status, body: await r.json() };
};
const page = (code: string, lang = 'en', provider = 'google') => fetch(`${s.origin}/${lang}/auth?desktop_code=${code}&provider=${provider}`);
const approve = (code: string, lang = 'en') =>
  fetch(`${s.origin}/${lang}/auth/approve`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ desktop_code: code, provider: 'google' }).toString(),
  });
const FIVE_MINUTES = 5 * 60 * 1000;

describe('browser sign-in', () => {
  test('page, approve button, then exactly one poll collects the session', async () => {
    const code = randomUUID();
    const p = await page(code, 'ja', 'wechat');
    assert.equal(p.status, 200);
    assert.match(p.headers.get('content-type')!, /^text\/html/);
    const html = await p.text();
    assert.ok(html.includes(code) && html.includes('WeChat'));
    assert.match(html, /<form method="post" action="\/ja\/auth\/approve">/);
    assert.match(html, /id="approve"/);

    assert.deepEqual(await poll(code), { status: 200, body: { status: 'pending' } });
    const a = await approve(code, 'ja');
    assert.equal(a.status, 200);
    assert.match(await a.text(), /You are signed in/);

    const first = await poll(code);
    assert.equal(first.body.status, 'ok');
    assert.equal(first.body.accessToken, 'demo-token');
    assert.equal(first.body.user.email, 'demo@velkamo.test');
    // Single use: the session is handed out once.
    assert.deepEqual((await poll(code)).body, { status: 'expired' });
    assert.equal((await approve(code)).status, 410);
  });

  test('a poll may come before the page is opened; codes are independent', async () => {
    const [a, b] = [randomUUID(), randomUUID()];
    assert.equal((await poll(a)).body.status, 'pending');
    await s.control('approve', { code: b, email: 'empty@velkamo.test' });
    assert.equal((await poll(a)).body.status, 'pending');
    const got = await poll(b);
    assert.equal(got.body.accessToken, 'empty-token');
  });

  test('a code expires 5 minutes after it was first seen', async () => {
    const code = randomUUID();
    await page(code);
    await s.control('clock', { advanceMs: FIVE_MINUTES - 1000 });
    assert.equal((await poll(code)).body.status, 'pending', 'still valid a second before');
    await s.control('clock', { advanceMs: 1001 });
    assert.equal((await poll(code)).body.status, 'expired');
    const late = await approve(code);
    assert.equal(late.status, 410);
    assert.match(await late.text(), /expired/);
    assert.match(await (await page(code)).text(), /expired/);
  });

  test('an approval just before expiry is still collected', async () => {
    const code = randomUUID();
    await poll(code);
    await s.control('clock', { advanceMs: FIVE_MINUTES - 1000 });
    await s.control('approve', { code });
    assert.equal((await poll(code)).body.status, 'ok');
  });

  test('malformed requests', async () => {
    const noCode = await fetch(`${s.api}/auth/desktop/poll`);
    assert.equal(noCode.status, 400);
    assert.equal((await noCode.json()).status, 'error');
    assert.equal((await fetch(`${s.origin}/en/auth?provider=google`)).status, 400);
    assert.equal((await fetch(`${s.origin}/fr/auth?desktop_code=x&provider=google`)).status, 404);
  });

  test('text from the link is escaped in the page', async () => {
    const html = await (await page('<script>x</script>')).text();
    assert.ok(!html.includes('<script>x'));
    assert.ok(html.includes('&lt;script&gt;x'));
  });
});
