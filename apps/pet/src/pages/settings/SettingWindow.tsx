import "@mantine/core/styles.css";
import "./SettingWindow.css";
import { useEffect, useMemo, useState, type ComponentType } from "react";
import { useTranslation } from "react-i18next";
import { useSearchParams } from "react-router-dom";
import { getToken, SignInOverlay } from "../../features/account";
import { DispatchType, emitToOverlay, handleSettingChange, SettingTab } from "../../features/settings";
import { getVersion } from "../../shell/app";
import { getCurrentWindow } from "../../shell/window";
import AboutTab from "./tabs/AboutTab";
import MySpritesTab from "./tabs/MySpritesTab";
import ProductsTab from "./tabs/ProductsTab";
import SettingsTab from "./tabs/SettingsTab";
import { useTabStore } from "./tabStore";

interface TabEntry {
  tab: SettingTab;
  component: ComponentType;
  title: string;
  description: string;
  icon: string;
  label: string;
}

/** The settings page: title bar, sidebar, the shown tab and the sign-in gate. */
export default function SettingWindow() {
  const { t, i18n } = useTranslation();
  const activeTab = useTabStore((s) => s.activeTab);
  const setActiveTab = useTabStore((s) => s.setActiveTab);
  const [params, setParams] = useSearchParams();
  const [signedIn, setSignedIn] = useState<boolean | null>(null);
  const [versionText, setVersionText] = useState("");
  // Bumped by a sign-in, so the shown tab loads again with the account.
  const [session, setSession] = useState(0);

  useEffect(() => {
    getToken().then(
      (token) => setSignedIn(!!token),
      () => setSignedIn(false),
    );
    getVersion().then(setVersionText, () => undefined);
  }, []);

  // The address follows a click only after the tab has changed (the router's
  // navigation is a transition), so it is read when it changes, not when the
  // tab does: else a click would flip back to the old tab for a moment and
  // create both tabs again.
  useEffect(() => {
    const raw = params.get("tab");
    if (raw === null) return;
    const n = Number(raw);
    if (n !== useTabStore.getState().activeTab) setActiveTab(n);
  }, [params, setActiveTab]);

  const tabs = useMemo<TabEntry[]>(
    () => [
      {
        tab: SettingTab.MySprites,
        component: MySpritesTab,
        title: t("mysprites.title"),
        description: t("mysprites.description"),
        icon: "✦",
        label: t("My Sprite"),
      },
      {
        tab: SettingTab.Settings,
        component: SettingsTab,
        title: t("Setting Preferences"),
        description: t("settings.description"),
        icon: "⚙",
        label: t("Settings"),
      },
      {
        tab: SettingTab.Products,
        component: ProductsTab,
        title: t("products.title"),
        description: t("products.description"),
        icon: "▦",
        label: t("products.label"),
      },
      {
        tab: SettingTab.About,
        component: AboutTab,
        title: t("About"),
        description: t("about.title"),
        icon: "ⓘ",
        label: t("About"),
      },
    ],
    [t, i18n.language],
  );
  const shown = tabs.find((e) => e.tab === activeTab) ?? tabs[0];
  const Shown = shown.component;

  const selectTab = (tab: SettingTab) => {
    setActiveTab(tab);
    const next = new URLSearchParams(params);
    next.set("tab", String(tab));
    setParams(next);
  };

  const win = getCurrentWindow();
  const drag = (e: React.MouseEvent) => {
    if (e.button === 0 && e.target === e.currentTarget) void win.startDragging();
  };

  return (
    <div className="vlk-window" data-page="setting">
      <div className="vlk-titlebar" onMouseDown={drag}>
        <span className="vlk-titlebar-title" onMouseDown={() => void win.startDragging()}>
          {t("brand.name")}
        </span>
        <div className="vlk-titlebar-actions">
          <button type="button" aria-label="minimize" onClick={() => void win.minimize()}>
            −
          </button>
          <button type="button" aria-label="close" className="vlk-close" onClick={() => void win.close()}>
            ×
          </button>
        </div>
      </div>
      <div className="vlk-shell">
        <nav className="vlk-sidebar">
          <div className="vlk-brand">
            <img src="/media/icon.png" alt={t("brand.name")} />
            <div>
              <div className="vlk-brand-name">{t("brand.name")}</div>
              <div className="vlk-brand-sub">{t("brand.desktop")}</div>
            </div>
          </div>
          {tabs.map((e) => (
            <button
              type="button"
              key={e.tab}
              data-tab={e.tab}
              className={`vlk-nav-item${e.tab === activeTab ? " is-active" : ""}`}
              onClick={() => selectTab(e.tab)}
            >
              <span className="vlk-nav-icon" aria-hidden>
                {e.icon}
              </span>
              {e.label}
            </button>
          ))}
          <div className="vlk-sidebar-foot">{versionText ? `v${versionText}` : ""}</div>
        </nav>
        <main className="vlk-main">
          <section className="vlk-panel">
            <div className="vlk-title">
              <span className="vlk-title-chip" />
              <div>
                <h2>{shown.title}</h2>
                <p>{shown.description}</p>
              </div>
            </div>
            <Shown key={`${activeTab}:${session}`} />
          </section>
        </main>
        {signedIn === false && (
          <SignInOverlay
            onAuthed={() => {
              setSignedIn(true);
              setSession((n) => n + 1);
              void emitToOverlay({ dispatchType: DispatchType.ChangeActivePet, newValue: "" });
            }}
            onLanguageChange={(l) => handleSettingChange(DispatchType.ChangeAppLanguage, l)}
          />
        )}
      </div>
    </div>
  );
}
