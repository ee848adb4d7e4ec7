import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const svc = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const MEDIA_DIR = process.env.COMPANION_MEDIA_DIR ?? resolve(svc, '../sample-sprite/build');
export const APP_ORIGIN = 'velkamo://localhost';
export const DEMO = { email: 'demo@velkamo.test', password: 'velkamo', token: 'demo-token' };

export interface Server {
  origin: string;
  api: string;
  stop(): Promise<void>;
  control(path: string, body?: unknown): Promise<any>;
  requests(prefix?: string): Promise<any[]>;
  get(path: string, token?: string | null, headers?: Record<string, string>): Promise<Response>;
  post(path: string, body: unknown, token?: string | null): Promise<Response>;
}

/** Starts the real server process on a free loopback port, as the program would meet it. */
export async function startServer(): Promise<Server> {
  const child: ChildProcess = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts', '--port', '0', '--media', MEDIA_DIR], {
    cwd: svc,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let out = '';
  const origin = await new Promise<string>((ok, fail) => {
    child.stdout!.on('data', (d) => {
      out += d;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m) ok(m[1]);
    });
    child.on('exit', (code) => fail(new Error(`server exited early (${code}): ${out}`)));
  });
  const api = `${origin}/api`;
  const auth = (token?: string | null): Record<string, string> =>
    token === null ? {} : { Authorization: `Bearer ${token ?? DEMO.token}` };
  return {
    origin,
    api,
    async stop() {
      child.kill('SIGTERM');
      if (child.exitCode === null) await once(child, 'exit');
    },
    async control(path, body = {}) {
      const r = await fetch(`${origin}/__control/${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
      if (!r.ok) throw new Error(`control ${path}: ${r.status} ${await r.text()}`);
      return r.json();
    },
    async requests(prefix = '') {
      return (await fetch(`${origin}/__control/requests?path=${encodeURIComponent(prefix)}`)).json();
    },
    get: (path, token, headers = {}) => fetch(`${api}${path}`, { headers: { ...auth(token), ...headers } }),
    post: (path, body, token) =>
      fetch(`${api}${path}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', ...auth(token) },
        body: typeof body === 'string' ? body : JSON.stringify(body),
      }),
  };
}
