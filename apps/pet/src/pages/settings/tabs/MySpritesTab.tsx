import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  getCachedSpriteManifest,
  getSelectedSpriteId,
  isSpriteReady,
  listSprites,
  loadSpriteManifest,
  selectSprite,
  type SpriteSummary,
} from "../../../features/account";
import { DispatchType, emitToOverlay, getSettings, setSettings } from "../../../features/settings";
import { listMonitors, moveOverlayToMonitor, type MonitorInfo } from "../../../shell/commands";
import {
  cacheAsset,
  cacheClip,
  isFetchableMediaUrl,
  localClipBlobUrl,
  spriteCacheNamespace,
  USE_STACKED_ALPHA,
  type SpriteManifest,
} from "../../../features/sprite";
import { loadSpritePreview, type PreviewMedia, type SpritePreview } from "../preview";

// The cards use the sprite runtime's cache and keys, so a clip or poster
// either of them fetched is there for the other.
function previewMedia(blobs: Set<string>): PreviewMedia {
  return {
    // A clip with alpha playing straight in a <video> can freeze this page
    // for good in WebKitGTK (the cards' clips did, on a loaded machine), so on
    // Linux the cards show posters.
    stackedAlpha: USE_STACKED_ALPHA || /Linux/.test(navigator.userAgent),
    // Media elements load no local scheme: the cached clip plays from a blob.
    clip: async (url, key) => {
      const blob = await localClipBlobUrl(await cacheClip(url, key, "webm"));
      blobs.add(blob);
      return blob;
    },
    picture: (url, key) => cacheAsset(url, key, "png"),
  };
}

/** My Sprites: the account's sprites, the active and the second sprite, the monitor. */
export default function MySpritesTab() {
  const { t } = useTranslation();
  const [sprites, setSprites] = useState<SpriteSummary[] | null>(null);
  const [activeId, setActiveId] = useState<string | null>(null);
  const [errorText, setErrorText] = useState("");
  const [offline, setOffline] = useState(false);
  const [unauthenticated, setUnauthenticated] = useState(false);
  const [cachedIds, setCachedIds] = useState<Set<string>>(new Set());
  const [secondId, setSecondId] = useState<string | null>(null);
  const [monitors, setMonitors] = useState<MonitorInfo[]>([]);
  const [previews, setPreviews] = useState<Record<string, SpritePreview>>({});
  const [choiceError, setChoiceError] = useState("");
  const alive = useRef(true);
  const blobs = useRef(new Set<string>());

  // One sprite after the other, in the background; a failure skips that sprite.
  const previewPass = useCallback(async (ready: SpriteSummary[], offline: boolean) => {
    for (const s of ready) {
      if (!alive.current) return;
      try {
        let manifest = await getCachedSpriteManifest(s.id);
        if (!manifest && !offline) {
          manifest = (await loadSpriteManifest(s.id)).manifest;
          // The fetch stored it on this device.
          if (manifest && alive.current) setCachedIds((prev) => new Set(prev).add(s.id));
        }
        if (!manifest) continue;
        const namespace = spriteCacheNamespace(manifest as unknown as SpriteManifest);
        const preview = await loadSpritePreview(manifest, namespace, previewMedia(blobs.current));
        if (!alive.current) {
          // The tab is gone: nothing will show this clip.
          if (preview.video) URL.revokeObjectURL(preview.video);
          return;
        }
        if (preview.video || preview.poster) setPreviews((prev) => ({ ...prev, [s.id]: preview }));
      } catch {
        // no preview for this one: the card shows the summary's picture
      }
    }
  }, []);

  const reloadSprites = useCallback(async () => {
    setErrorText("");
    setSprites(null);
    setActiveId(await getSelectedSpriteId().catch(() => null));
    try {
      const doc = await getSettings<Record<string, unknown>>({ withErrorDialog: false });
      const second = doc?.secondSpriteId;
      if (alive.current) setSecondId(typeof second === "string" && second !== "" ? second : null);
    } catch {
      if (alive.current) setSecondId(null);
    }
    try {
      const result = await listSprites();
      const cached = await Promise.all(
        result.sprites.map(async (s) => ((await getCachedSpriteManifest(s.id)) ? s.id : null)),
      );
      if (!alive.current) return;
      setSprites(result.sprites);
      setOffline(result.offline);
      setUnauthenticated(result.unauthenticated === true);
      if (result.error && !result.unauthenticated) setErrorText(result.error);
      setCachedIds(new Set(cached.filter((id): id is string => id !== null)));
      void previewPass(result.sprites.filter(isSpriteReady), result.offline);
    } catch (e) {
      if (!alive.current) return;
      setErrorText((e instanceof Error ? e.message : String(e ?? "")) || "load failed");
      setSprites([]);
    }
    try {
      const answer = await listMonitors();
      if (alive.current) setMonitors(Array.isArray(answer) ? answer : []);
    } catch {
      if (alive.current) setMonitors([]);
    }
  }, [previewPass]);

  useEffect(() => {
    alive.current = true;
    void reloadSprites();
    const made = blobs.current;
    return () => {
      alive.current = false;
      for (const url of made) URL.revokeObjectURL(url);
      made.clear();
    };
  }, [reloadSprites]);

  // The overlay reloads on the announcement and reads the choice from disk,
  // so it is announced only once the choice is there; one that did not land
  // is said so and not announced.
  const chooseSprite = async (id: string) => {
    setChoiceError("");
    try {
      await selectSprite(id);
    } catch {
      if (alive.current) setChoiceError(t("settings.saveFailed"));
      return;
    }
    if (alive.current) setActiveId(id);
    await emitToOverlay({ dispatchType: DispatchType.ChangeActivePet, newValue: id });
  };

  const toggleSecondSprite = async (id: string) => {
    setChoiceError("");
    const before = secondId;
    const next = secondId === id ? null : id;
    setSecondId(next);
    if (!(await setSettings({ setKey: "secondSpriteId", newValue: next }))) {
      if (alive.current) {
        setSecondId(before);
        setChoiceError(t("settings.saveFailed"));
      }
      return;
    }
    await emitToOverlay({ dispatchType: DispatchType.ChangeActivePet, newValue: activeId ?? "" });
  };

  const moveToMonitor = async (index: number) => {
    try {
      await moveOverlayToMonitor(index);
    } catch {
      return;
    }
    if (!(await setSettings({ setKey: "monitorIndex", newValue: index })) && alive.current)
      setChoiceError(t("settings.saveFailed"));
  };

  // One root whatever the state, so the state can be read off it.
  const root = (state: string, children: React.ReactNode) => (
    <div
      data-testid="my-sprites"
      data-state={state}
      data-offline={String(offline)}
      data-unauthenticated={String(unauthenticated)}
    >
      {children}
    </div>
  );
  if (sprites === null) return root("loading", <div className="vlk-spinner" />);
  if (unauthenticated)
    return root(
      "unauthenticated",
      <div className="vlk-notice is-yellow" data-testid="need-login">
        {t("mysprites.needLogin")}
      </div>,
    );

  const ready = sprites.filter(isSpriteReady);
  const pending = ready.length < sprites.length;
  return root(
    "ready",
    <>
      {errorText && (
        <div className={`vlk-notice ${offline ? "is-yellow" : "is-red"}`} data-testid="sprites-error">
          <span>{offline ? t("activate.offlineUsingCache") : errorText}</span>
          <button type="button" className="vlk-notice-btn" onClick={() => void reloadSprites()}>
            {t("activate.retry")}
          </button>
        </div>
      )}
      {choiceError && (
        <div className="vlk-notice is-red" data-testid="choice-error">
          {choiceError}
        </div>
      )}
      {ready.length === 0 ? (
        <div className="vlk-notice is-yellow">{t("mysprites.noneReady")}</div>
      ) : (
        <div className="sprite-grid">
          {ready.map((s) => {
            const active = s.id === activeId;
            const second = s.id === secondId;
            const name = s.name || s.productType || "";
            const preview = previews[s.id];
            const image = preview?.poster || [s.previewUrl, s.characterBaseUrl].find(isFetchableMediaUrl);
            return (
              <div key={s.id} className={`sprite-card${active ? " is-active" : ""}`} data-sprite-id={s.id}>
                <div className="sprite-card-cover">
                  {preview?.video ? (
                    <video src={preview.video} muted loop playsInline autoPlay data-preview="video" />
                  ) : image ? (
                    <img src={image} alt={name} />
                  ) : (
                    <div className="vlk-spinner is-small" />
                  )}
                </div>
                <div className="sprite-card-body">
                  <div className="sprite-card-head">
                    <strong className="sprite-card-name">{name}</strong>
                    {s.plan && <span className="sprite-card-plan">{s.plan}</span>}
                  </div>
                  <div className="sprite-card-cache">
                    {cachedIds.has(s.id) ? t("mysprites.cacheReady") : t("mysprites.needsSync")}
                  </div>
                  <button
                    type="button"
                    className={`sprite-card-btn${active ? " is-active" : ""}`}
                    data-action="use"
                    onClick={() => void chooseSprite(s.id)}
                  >
                    {active ? t("mysprites.active") : t("mysprites.useThis")}
                  </button>
                  {!active && (
                    <button
                      type="button"
                      className={`sprite-card-btn is-second${second ? " is-active" : ""}`}
                      data-action="second"
                      onClick={() => void toggleSecondSprite(s.id)}
                    >
                      {second ? t("mysprites.secondOff") : t("mysprites.secondOn")}
                    </button>
                  )}
                </div>
              </div>
            );
          })}
        </div>
      )}
      {pending && <p className="vlk-hint">{t("mysprites.pendingHint")}</p>}
      {monitors.length > 1 && (
        <div className="vlk-monitors">
          <hr />
          <h3>{t("mysprites.screenTitle")}</h3>
          <p className="vlk-hint">{t("mysprites.screenDesc")}</p>
          {monitors.map((m, index) => (
            <button key={index} type="button" className="vlk-small-btn" onClick={() => void moveToMonitor(index)}>
              {t("mysprites.screen", { n: index + 1 })} · {m.width}×{m.height}
            </button>
          ))}
        </div>
      )}
    </>,
  );
}
