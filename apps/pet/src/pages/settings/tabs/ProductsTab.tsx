import { Button } from "@mantine/core";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { serviceWebsite } from "../../../features/account";
import { openConfigFolder } from "../../../features/settings";
import { getVersion } from "../../../shell/app";
import { openUrl } from "../../../shell/commands";

/** Products and support: what a support request needs, and where to send it. */
export default function ProductsTab() {
  const { t } = useTranslation();
  const [version, setVersion] = useState("");
  const [openFailed, setOpenFailed] = useState(false);
  const website = serviceWebsite();

  useEffect(() => {
    let alive = true;
    getVersion().then(
      (v) => alive && setVersion(v),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);

  const openDataFolder = () => {
    setOpenFailed(false);
    openConfigFolder().catch(() => setOpenFailed(true));
  };

  return (
    <div className="vlk-support" data-testid="products-tab">
      <h3 className="vlk-section-title">{t("products.supportTitle")}</h3>
      <p className="vlk-hint">{t("products.supportDesc")}</p>
      <div className="vlk-row" data-row="supportVersion">
        <div className="vlk-row-text">
          <div className="vlk-row-title">{t("products.versionTitle")}</div>
          <div className="vlk-row-desc" data-testid="support-version">
            {version ? t("Version", { version }) : ""}
          </div>
        </div>
      </div>
      <div className="vlk-row" data-row="supportFolder">
        <div className="vlk-row-text">
          <div className="vlk-row-title">{t("products.logsTitle")}</div>
          <div className="vlk-row-desc">{openFailed ? t("products.openFailed") : t("products.logsDesc")}</div>
        </div>
        <Button variant="outline" onClick={openDataFolder}>
          {t("products.openFolder")}
        </Button>
      </div>
      {website && (
        <div className="vlk-row" data-row="supportWebsite">
          <div className="vlk-row-text">
            <div className="vlk-row-title">{t("products.websiteTitle")}</div>
            <div className="vlk-row-desc">{website}</div>
          </div>
          <Button variant="outline" onClick={() => void openUrl(website).catch(() => undefined)}>
            {t("Open")}
          </Button>
        </div>
      )}
    </div>
  );
}
