// Starts the stand-in companion service on loopback.
//   --port N      (or COMPANION_PORT; default 3300; 0 picks a free port)
//   --media DIR   (or COMPANION_MEDIA_DIR; default tools/sample-sprite/build)
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { buildApp } from './app.ts';

const here = dirname(fileURLToPath(import.meta.url));
const { values } = parseArgs({ options: { port: { type: 'string' }, media: { type: 'string' } } });
const port = Number(values.port ?? process.env.COMPANION_PORT ?? 3300);
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`invalid port: ${values.port ?? process.env.COMPANION_PORT}`);
  process.exit(2);
}
const mediaDir = resolve(values.media ?? process.env.COMPANION_MEDIA_DIR ?? resolve(here, '../../sample-sprite/build'));

let origin = '';
const { app } = buildApp({ mediaDir, origin: () => origin });
await app.listen({ host: '127.0.0.1', port });
const addr = app.server.address();
origin = `http://127.0.0.1:${typeof addr === 'object' && addr ? addr.port : port}`;
// Tests and scripts read this line to learn the port.
console.log(`companion stand-in listening on ${origin} (API base ${origin}/api, media from ${mediaDir})`);

for (const sig of ['SIGINT', 'SIGTERM'] as const) {
  process.on(sig, () => {
    app.close().then(() => process.exit(0));
  });
}
