import { useCallback, useEffect, useRef, useState } from "react";
import { openUrl } from "../../../shell/commands";
import { BrowserSignInAttempt, type Clock } from "../model/browserSignIn";
import { makeSignInCode, signInPageUrl, type Provider } from "../model/endpoints";
import { pollDesktopCode, signInWithToken } from "../api/signIn";
import { signInSiteOrigin } from "../api/site";

const pageClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (h) => window.clearTimeout(h as number),
};

/** The browser sign-in of one showing of the card; the attempt under way stops when the card closes. */
export function useBrowserSignIn(opts: { language: string; onAuthed: () => void; onTimeout: () => void }) {
  const [waiting, setWaiting] = useState<Provider | null>(null);
  const attempt = useRef<BrowserSignInAttempt | null>(null);
  const latest = useRef(opts);
  latest.current = opts;

  useEffect(() => () => attempt.current?.stop(), []);

  const start = useCallback((provider: Provider) => {
    attempt.current?.stop();
    const code = makeSignInCode(globalThis.crypto);
    const url = signInPageUrl(signInSiteOrigin(), latest.current.language, code, provider);
    openUrl(url).catch(() => undefined);
    setWaiting(provider);
    const current: BrowserSignInAttempt = new BrowserSignInAttempt(code, {
      clock: pageClock,
      poll: pollDesktopCode,
      complete: (token, user) => signInWithToken(token, user),
      onSuccess: () => {
        if (attempt.current !== current) return;
        setWaiting(null);
        latest.current.onAuthed();
      },
      onTimeout: () => {
        if (attempt.current !== current) return;
        setWaiting(null);
        latest.current.onTimeout();
      },
    });
    attempt.current = current;
  }, []);

  const cancel = useCallback(() => {
    attempt.current?.stop();
    attempt.current = null;
    setWaiting(null);
  }, []);

  return { waiting, start, cancel };
}
