import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import { PanelButton } from "../../overlay";
import { DispatchType, handleSettingChange, useSettingsStore } from "../../settings";
import type { CompanionRuntime } from "../api/companionRuntime";
import { FEEDS_PER_DAY } from "../model/care";
import { StatsBar } from "./StatsBar";
import "./companion.css";

interface Props {
  companion: CompanionRuntime;
  onChat: () => void;
  onAutoHide: () => void;
}

/** The stats panel's figures, feed buttons and size slider. */
export function StatsPanelContent({ companion, onChat, onAutoHide }: Props) {
  const { t } = useTranslation();
  const snap = useStore(companion.view, (s) => s.snapshot);
  const petScale = useSettingsStore((s) => s.petScale);
  const level = snap?.level ?? 1;
  const water = snap?.water ?? 0;
  const snack = snap?.snack ?? 0;
  const feedLabel = (key: string, given: number) => `${t(key)} ${Math.max(0, FEEDS_PER_DAY - given)}/${FEEDS_PER_DAY}`;
  return (
    <div data-testid="stats-content">
      <div className="vlk-stats-header">
        <span className="vlk-stats-title">{t("panel.title")}</span>
        <span className="vlk-stats-hearts" data-testid="stats-hearts" data-level={level}>
          {[1, 2, 3, 4, 5].map((i) => (
            <span key={i} className={i <= level ? "on" : undefined}>
              ♥
            </span>
          ))}
        </span>
      </div>
      <StatsBar kind="energy" label={t("panel.energy")} pct={snap?.energy ?? 0} value={`${snap?.energy ?? 0}%`} />
      <StatsBar kind="bond" label={t("panel.affinity")} pct={snap?.pct ?? 0} value={`Lv${level}`} />
      <div className="vlk-stats-line" data-testid="stats-line">
        {`${t("settings.companionDays", { n: snap?.days ?? 0 })} · ${t("settings.companionInteractions", { n: snap?.inter ?? 0 })}`}
      </div>
      <div className="vlk-stats-buttons">
        <PanelButton label={feedLabel("panel.feedWater", water)} disabled={water >= FEEDS_PER_DAY} onClick={() => companion.feed("water")} />
        <PanelButton label={feedLabel("panel.feedSnack", snack)} disabled={snack >= FEEDS_PER_DAY} onClick={() => companion.feed("snack")} />
        <PanelButton label={t("panel.chat")} onClick={onChat} />
        <PanelButton label={t("panel.card")} onClick={() => void companion.createCard()} />
      </div>
      <div className="vlk-stats-size">
        <span>{t("panel.size")}</span>
        <span className="vlk-stats-dot" />
        <input
          type="range"
          min={0.2}
          max={2}
          step={0.05}
          value={petScale}
          aria-label={t("panel.size")}
          onChange={(e) => {
            handleSettingChange(DispatchType.ChangePetScale, Number(e.currentTarget.value));
            onAutoHide();
          }}
        />
        <span className="vlk-stats-dot big" />
        <span className="vlk-stats-size-value">{`${Math.round(petScale * 100)}%`}</span>
      </div>
    </div>
  );
}
