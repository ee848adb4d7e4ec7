import { Progress } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { Achievement } from "../../../features/companion";

/** What the box shows of the companion record. */
export interface CompanionSummary {
  days: number;
  interactions: number;
  level: number;
  pct: number;
}

/** The bond level, the time together and the achievements, above the settings rows. */
export function CompanionBox({ companion, achievements }: { companion: CompanionSummary; achievements: readonly Achievement[] }) {
  const { t } = useTranslation();
  return (
    <section className="vlk-companion" data-testid="companion-box">
      <div className="vlk-companion-head">
        <span className="vlk-companion-title">{t("settings.companionTitle")}</span>
        <span className="vlk-companion-level" data-testid="companion-level">
          {t("settings.companionLevel", { lv: companion.level })}
        </span>
      </div>
      <div className="vlk-companion-counts" data-testid="companion-counts">
        {`${t("settings.companionDays", { n: companion.days })} · ${t("settings.companionInteractions", { n: companion.interactions })}`}
      </div>
      <Progress
        className="vlk-companion-bar"
        value={companion.pct}
        size="lg"
        radius="xl"
        color="#f4be43"
        aria-label={t("settings.companionLevel", { lv: companion.level })}
      />
      {achievements.length > 0 && (
        <>
          <div className="vlk-companion-subtitle">{t("settings.achievementsTitle")}</div>
          <div className="vlk-achievements">
            {achievements.map((a) => (
              <span
                key={a.id}
                className={a.achieved ? "vlk-achievement is-achieved" : "vlk-achievement"}
                data-achievement={a.id}
                title={`${a.progress}%`}
              >
                {a.achieved ? t(`achv.${a.id}`) : `${t(`achv.${a.id}`)} ${a.progress}%`}
              </span>
            ))}
          </div>
        </>
      )}
    </section>
  );
}
