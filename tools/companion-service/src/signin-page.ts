// The browser half of the web sign-in: the program opens this page with its
// one-time code, the user presses Approve, and the program's poll collects the session.

const esc = (s: string) =>
  s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);

const PROVIDERS: Record<string, string> = { google: 'Google', wechat: 'WeChat' };

function page(lang: string, title: string, body: string): string {
  return `<!doctype html>
<html lang="${esc(lang)}"><head><meta charset="utf-8"><title>${esc(title)}</title>
<style>
body{font-family:sans-serif;background:#fff8e8;color:#16171a;display:grid;place-items:center;min-height:100vh;margin:0}
main{background:#fffdf6;border:2px solid #151515;border-radius:16px;box-shadow:8px 8px 0 #151515;padding:28px;width:340px}
button{background:#f4be43;border:2px solid #151515;border-radius:10px;padding:10px 18px;font-size:16px;cursor:pointer}
code{background:#f0e6cc;padding:2px 4px;border-radius:4px;word-break:break-all}
</style></head><body><main>${body}</main></body></html>`;
}

export function signInPage(lang: string, code: string, provider: string, state: 'pending' | 'approved' | 'expired'): string {
  const via = PROVIDERS[provider] ?? provider;
  const head = `<h1>Sign in to Velkamo</h1><p>Local stand-in service. Provider: <b>${esc(via)}</b></p><p>Code: <code>${esc(code)}</code></p>`;
  if (state === 'expired') return page(lang, 'Sign-in expired', `${head}<p id="result">This sign-in code has expired. Start again from Velkamo.</p>`);
  if (state === 'approved') return page(lang, 'Signed in', `${head}<p id="result">You are signed in. You can return to Velkamo.</p>`);
  return page(
    lang,
    'Sign in to Velkamo',
    `${head}<p>Signing in as <b>demo@velkamo.test</b>.</p>
<form method="post" action="/${esc(lang)}/auth/approve">
<input type="hidden" name="desktop_code" value="${esc(code)}"><input type="hidden" name="provider" value="${esc(provider)}">
<button type="submit" id="approve">Approve</button></form>`,
  );
}

export function missingCodePage(lang: string): string {
  return page(lang, 'Sign-in link incomplete', '<h1>Sign in to Velkamo</h1><p id="result">This link has no sign-in code. Start again from Velkamo.</p>');
}
