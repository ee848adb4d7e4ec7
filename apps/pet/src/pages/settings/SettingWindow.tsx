import "@mantine/core/styles.css";
import "./SettingWindow.css";
import { Button, Stack, Switch, Text, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";
import {
  SignInOverlay,
  signOut,
  SpriteCatalogue,
  useRefreshAccount,
  useSession,
  useSpriteList,
} from "../../features/account";
import { DispatchType, emitToOverlay, handleSettingChange, useSettingsStore } from "../../features/settings";

/** The settings page; its tabs arrive with their own work. */
export default function SettingWindow() {
  const { t } = useTranslation();
  const allowRoaming = useSettingsStore((s) => s.allowRoaming);
  const session = useSession();
  const signedIn = session.data?.signedIn === true;
  const sprites = useSpriteList(signedIn);
  const refresh = useRefreshAccount();
  const email = session.data?.user?.email;

  const afterSessionChange = () => {
    void emitToOverlay({ dispatchType: DispatchType.ChangeActivePet, newValue: "" });
    void refresh();
  };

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
        {signedIn && (
          <div data-testid="account">
            {typeof email === "string" && <Text>{t("activate.signedInAs", { email })}</Text>}
            {sprites.data && <SpriteCatalogue result={sprites.data} />}
            <Button
              variant="default"
              data-testid="sign-out"
              onClick={() => void signOut().then(afterSessionChange)}
            >
              {t("settings.logout")}
            </Button>
          </div>
        )}
      </Stack>
      {session.isSuccess && !signedIn && (
        <SignInOverlay
          onAuthed={afterSessionChange}
          onLanguageChange={(l) => handleSettingChange(DispatchType.ChangeAppLanguage, l)}
        />
      )}
    </div>
  );
}
