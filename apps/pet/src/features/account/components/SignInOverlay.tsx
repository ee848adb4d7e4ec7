import "./SignInOverlay.css";
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { signInWithPassword } from "../api/signIn";
import { useBrowserSignIn } from "../hooks/useBrowserSignIn";
import type { Provider } from "../model/endpoints";

export type SignInLanguage = "zh" | "en" | "ja";

const LANGUAGES: { code: SignInLanguage; label: string }[] = [
  { code: "zh", label: "中文" },
  { code: "en", label: "EN" },
  { code: "ja", label: "日本語" },
];

export interface SignInOverlayProps {
  /** Called once a sign-in has succeeded. */
  onAuthed: () => void;
  /** Switches the pages' language (the settings page passes its dispatch). */
  onLanguageChange?: (language: SignInLanguage) => void;
}

/** The sign-in card that covers the settings page while nobody is signed in. */
export default function SignInOverlay({ onAuthed, onLanguageChange }: SignInOverlayProps) {
  const { t, i18n } = useTranslation();
  const language = i18n.language ?? "";
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const browser = useBrowserSignIn({
    language,
    onAuthed,
    onTimeout: () => setError(t("activate.providerTimeout")),
  });

  const canSubmit = !busy && email.trim() !== "" && password !== "";

  async function submit(e?: FormEvent) {
    e?.preventDefault();
    if (!canSubmit) return;
    setBusy(true);
    setError("");
    try {
      await signInWithPassword(email.trim(), password);
      onAuthed();
    } catch (err) {
      const message = err instanceof Error ? err.message : typeof err === "string" ? err : "";
      setError(message || t("activate.loginFailed"));
    } finally {
      setBusy(false);
    }
  }

  function startProvider(provider: Provider) {
    setError("");
    browser.start(provider);
  }

  return (
    <div className="vlk-login-overlay" data-testid="sign-in-overlay">
      <div className="vlk-login-card">
        <div className="vlk-login-langs">
          {LANGUAGES.map((l) => (
            <button
              key={l.code}
              type="button"
              className={language.startsWith(l.code) ? "is-active" : undefined}
              onClick={() => onLanguageChange?.(l.code)}
            >
              {l.label}
            </button>
          ))}
        </div>
        <img className="vlk-login-logo" src="/media/icon.png" alt={t("brand.name")} />
        <h2>{t("activate.title")}</h2>
        <p>{t("activate.subtitle")}</p>
        {error !== "" && (
          <div className="vlk-login-err" role="alert">
            {error}
          </div>
        )}
        <form onSubmit={submit}>
          <input
            type="email"
            name="email"
            placeholder={t("activate.email")}
            autoComplete="email"
            value={email}
            onChange={(e) => setEmail(e.currentTarget.value)}
          />
          <input
            type="password"
            name="password"
            placeholder={t("activate.password")}
            autoComplete="current-password"
            value={password}
            onChange={(e) => setPassword(e.currentTarget.value)}
          />
          <button type="submit" className="vlk-login-primary" disabled={!canSubmit}>
            {busy ? "…" : t("activate.loginBtn")}
          </button>
        </form>
        {browser.waiting ? (
          <div className="vlk-login-waiting">
            <span>{t("activate.providerWaiting")}</span>
            <button type="button" onClick={browser.cancel}>
              {t("activate.providerCancel")}
            </button>
          </div>
        ) : (
          <div className="vlk-login-providers">
            <button type="button" data-provider="google" onClick={() => startProvider("google")}>
              {t("activate.google")}
            </button>
            <button type="button" data-provider="wechat" onClick={() => startProvider("wechat")}>
              {t("activate.wechat")}
            </button>
          </div>
        )}
        <p className="vlk-login-hint">{t("activate.offlineReadyHint")}</p>
      </div>
    </div>
  );
}
