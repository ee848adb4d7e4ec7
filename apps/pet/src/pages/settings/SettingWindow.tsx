import "@mantine/core/styles.css";
import "./SettingWindow.css";
import { Stack, Switch, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { DispatchType, handleSettingChange, useSettingsStore } from "../../features/settings";

/** The settings page; its tabs arrive with their own work. */
export default function SettingWindow() {
  const { t } = useTranslation();
  const allowRoaming = useSettingsStore((s) => s.allowRoaming);
  return (
    <div data-page="setting" className="vlk-setting-placeholder">
      <Stack>
        <Title order={3}>{t("Settings")}</Title>
        <Switch
          size="lg"
          label={t("settings.roamingTitle")}
          description={t("settings.roamingDesc")}
          checked={allowRoaming}
          onChange={(e) => handleSettingChange(DispatchType.SwitchAllowRoaming, e.currentTarget.checked)}
        />
      </Stack>
    </div>
  );
}
