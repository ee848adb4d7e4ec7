import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { getVersion } from "../../../shell/app";

/** About: the program's name, version and what it is. */
export default function AboutTab() {
  const { t } = useTranslation();
  const [version, setVersion] = useState("");

  useEffect(() => {
    let alive = true;
    getVersion().then(
      (v) => alive && setVersion(v),
      () => alive && setVersion(""),
    );
    return () => {
      alive = false;
    };
  }, []);

  return (
    <div className="vlk-about" data-testid="about-tab">
      <img className="vlk-about-icon" src="/media/icon.png" alt={t("brand.name")} />
      <div className="vlk-about-text">
        <h3 className="vlk-about-brand">{t("about.brand")}</h3>
        <div className="vlk-about-version" data-testid="about-version">
          {t("about.version", { version })}
        </div>
        <p className="vlk-about-desc">{t("about.description")}</p>
      </div>
    </div>
  );
}
