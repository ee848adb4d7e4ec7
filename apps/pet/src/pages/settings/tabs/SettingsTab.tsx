import { Divider, NumberInput, Select, Slider, Switch, TextInput } from "@mantine/core";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { getLastSyncAt, getUser, signOut } from "../../../features/account";
import {
  clampReminderMins,
  defaultProfile,
  DispatchType,
  emitToOverlay,
  getSettings,
  handleSettingChange,
  readProfile,
  reminderMinsValue,
  setSettings,
  textFieldValue,
  useSettingsStore,
  type Profile,
  type ProfileKey,
  type ProfileTextKey,
} from "../../../features/settings";
import { checkForUpdate, updateStatusText, useUpdateStore } from "../../../features/updater";
import { combineConfigPath, getSoftwareRender, openFolder, quitApp, setSoftwareRender } from "../../../shell/commands";
import { ButtonRow, SwitchRow } from "./rows";

export const LANGUAGE_OPTIONS = [
  { label: "English", value: "en" },
  { label: "简体中文 | Simplified Chinese", value: "zh" },
  { label: "日本語 | Japanese", value: "ja" },
];

export function formatSyncTime(iso: string): string {
  try {
    const d = new Date(iso);
    if (Number.isNaN(d.getTime())) return iso;
    return d.toLocaleString();
  } catch {
    return iso;
  }
}

export async function openConfigFolder(): Promise<void> {
  const path = await combineConfigPath("");
  await openFolder(path);
}

export async function signOutAndReload(): Promise<void> {
  await signOut();
  await emitToOverlay({ dispatchType: DispatchType.ChangeActivePet, newValue: "" });
  window.location.reload();
}

/** The Settings tab: every setting, updates, the account and quitting. */
export default function SettingsTab() {
  const { t, i18n } = useTranslation();
  const store = useSettingsStore();
  const updateState = useUpdateStore((s) => s.updateState);
  const [user, setUser] = useState<Record<string, unknown> | null>(null);
  const [lastSyncAt, setLastSyncAt] = useState<string | null>(null);
  const [profile, setProfile] = useState<Profile>(defaultProfile);
  const [gpuAcceleration, setGpuAcceleration] = useState(true);
  const [telemetryError, setTelemetryError] = useState(false);
  const [petScale, setPetScale] = useState(store.petScale);
  const [voiceVolume, setVoiceVolume] = useState(store.voiceVolume);
  const [sfxVolume, setSfxVolume] = useState(store.sfxVolume);

  useEffect(() => {
    let alive = true;
    getUser().then(
      (u) => alive && setUser(u),
      () => undefined,
    );
    getLastSyncAt().then(
      (s) => alive && setLastSyncAt(s),
      () => undefined,
    );
    getSettings({ withErrorDialog: false }).then(
      (doc) => alive && setProfile(readProfile(doc)),
      () => undefined,
    );
    getSoftwareRender().then(
      (software) => alive && setGpuAcceleration(!software),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);

  const saveSetting = <K extends ProfileKey>(key: K, value: Profile[K]) => {
    setProfile((p) => ({ ...p, [key]: value }));
    return setSettings({ setKey: key, newValue: value });
  };

  // A switch that did not reach the file goes back, with a word why.
  const saveTelemetry = async (on: boolean) => {
    setTelemetryError(false);
    if (!(await saveSetting("allowTelemetry", on))) {
      setProfile((p) => ({ ...p, allowTelemetry: !on }));
      setTelemetryError(true);
    }
  };

  const textField = (key: ProfileTextKey, label: string, placeholder: string) => (
    <TextInput
      data-field={key}
      label={label}
      placeholder={placeholder}
      value={profile[key]}
      onChange={(e) => void saveSetting(key, textFieldValue(key, e.currentTarget.value))}
    />
  );

  const email = typeof user?.email === "string" && user.email ? user.email : null;
  const accountLine = `${email ? t("settings.signedInAs", { email }) : t("settings.notSignedIn")} · ${
    lastSyncAt ? t("settings.lastSync", { time: formatSyncTime(lastSyncAt) }) : t("settings.noSync")
  }`;

  const switchRows: [string, string, string, boolean, DispatchType][] = [
    ["autostart", t("Auto start-up"), t("settings.autostartDesc"), store.allowAutoStartUp, DispatchType.SwitchAutoWindowStartUp],
    ["interaction", t("Lumo interactions"), t("settings.interactionDesc"), store.allowPetInteraction, DispatchType.SwitchAllowPetInteraction],
    ["roaming", t("settings.roamingTitle"), t("settings.roamingDesc"), store.allowRoaming, DispatchType.SwitchAllowRoaming],
    ["followMouse", t("settings.followMouseTitle"), t("settings.followMouseDesc"), store.followMouse, DispatchType.SwitchFollowMouse],
    ["followMouseGaze", t("settings.followMouseGazeTitle"), t("settings.followMouseGazeDesc"), store.followMouseGaze, DispatchType.SwitchFollowMouseGaze],
    ["reminders", t("settings.remindersTitle"), t("settings.remindersDesc"), store.allowReminders, DispatchType.SwitchAllowReminders],
    ["perch", t("settings.perchTitle"), t("settings.perchDesc"), store.windowPerch, DispatchType.SwitchWindowPerch],
  ];
  const busy = updateState.state === "checking" || updateState.state === "downloading" || updateState.state === "installing";

  return (
    <div className="vlk-settings" data-testid="settings-tab">
      {switchRows.map(([name, title, desc, value, type]) => (
        <SwitchRow key={name} name={name} title={title} description={desc} checked={value} onChange={(on) => handleSettingChange(type, on)} />
      ))}
      <div className="vlk-row is-slider" data-row="petScale">
        <div className="vlk-row-title">{t("settings.scaleTitle")}</div>
        <div className="vlk-row-desc">{t("settings.scaleDesc")}</div>
        <Slider
          min={0.2}
          max={2}
          step={0.1}
          value={petScale}
          label={(v) => String(v)}
          onChange={setPetScale}
          onChangeEnd={(v) => handleSettingChange(DispatchType.ChangePetScale, v)}
        />
      </div>
      <div className="vlk-row is-slider" data-row="voiceVolume">
        <div className="vlk-row-title">{t("settings.volumeTitle")}</div>
        <div className="vlk-row-desc">{t("settings.volumeDesc")}</div>
        <Slider
          min={0}
          max={1}
          step={0.05}
          value={voiceVolume}
          label={(v) => `${Math.round(v * 100)}%`}
          onChange={setVoiceVolume}
          onChangeEnd={(v) => handleSettingChange(DispatchType.ChangeVoiceVolume, v)}
        />
      </div>
      <div className="vlk-row is-slider" data-row="sfxVolume">
        <div className="vlk-row-title">{t("settings.sfxVolumeTitle")}</div>
        <div className="vlk-row-desc">{t("settings.sfxVolumeDesc")}</div>
        <Slider
          min={0}
          max={1}
          step={0.05}
          value={sfxVolume}
          label={(v) => `${Math.round(v * 100)}%`}
          onChange={setSfxVolume}
          onChangeEnd={(v) => handleSettingChange(DispatchType.ChangeSfxVolume, v)}
        />
      </div>
      <ButtonRow name="configPath" title={t("App Config Path")} description={t("settings.configPathDesc")} button={t("Open")} onClick={() => void openConfigFolder()} />
      <ButtonRow
        name="update"
        title={t("settings.updateTitle")}
        description={updateStatusText(t, updateState)}
        button={updateState.state === "checking" ? t("settings.updateChecking") : t("settings.updateCheck")}
        disabled={busy}
        onClick={() => void checkForUpdate()}
      />
      <ButtonRow name="account" title={t("settings.accountTitle")} description={accountLine} button={t("settings.logout")} onClick={() => void signOutAndReload()} />
      <ButtonRow name="exit" title={t("settings.exitTitle")} description={t("settings.exitDesc")} button={t("settings.exitClient")} onClick={() => void quitApp()} />
      <div className="vlk-row" data-row="language">
        <Select
          label={t("Language")}
          placeholder="Pick one"
          data={LANGUAGE_OPTIONS}
          value={i18n.language}
          allowDeselect={false}
          maxDropdownHeight={400}
          checkIconPosition="right"
          onChange={(v) => v && handleSettingChange(DispatchType.ChangeAppLanguage, v)}
        />
      </div>
      <div className="vlk-row" data-row="personality">
        <Select
          label={t("settings.personalityTitle")}
          description={t("settings.personalityDesc")}
          data={[
            { value: "quiet", label: t("settings.personalityQuiet") },
            { value: "normal", label: t("settings.personalityNormal") },
            { value: "lively", label: t("settings.personalityLively") },
          ]}
          value={store.personality}
          allowDeselect={false}
          onChange={(v) => v && handleSettingChange(DispatchType.ChangePersonality, v)}
        />
      </div>
      <div className="vlk-row" data-row="speakLines">
        <Switch label={t("settings.speakLinesTitle")} description={t("settings.speakLinesDesc")} checked={profile.speakLines} onChange={(e) => void saveSetting("speakLines", e.currentTarget.checked)} />
      </div>
      <div className="vlk-row" data-row="hourlyChime">
        <Switch label={t("settings.hourlyChimeTitle")} description={t("settings.hourlyChimeDesc")} checked={profile.hourlyChime} onChange={(e) => void saveSetting("hourlyChime", e.currentTarget.checked)} />
      </div>
      <div className="vlk-row" data-row="telemetry">
        <Switch
          label={t("settings.telemetryTitle")}
          description={t("settings.telemetryDesc")}
          checked={profile.allowTelemetry}
          error={telemetryError ? t("settings.saveFailed") : undefined}
          onChange={(e) => void saveTelemetry(e.currentTarget.checked)}
        />
      </div>
      <div className="vlk-row" data-row="gpu">
        <Switch
          label={t("settings.gpuAccelTitle")}
          description={t("settings.gpuAccelDesc")}
          checked={gpuAcceleration}
          onChange={(e) => {
            const on = e.currentTarget.checked;
            setGpuAcceleration(on);
            setSoftwareRender(!on).catch(() => undefined);
          }}
        />
      </div>
      <Divider my="md" />
      <h3 className="vlk-section-title">{t("settings.profileTitle")}</h3>
      <p className="vlk-hint">{t("settings.profileDesc")}</p>
      {textField("nickname", t("settings.nicknameLabel"), t("settings.nicknamePlaceholder"))}
      {textField("birthday", t("settings.birthdayLabel"), "MM-DD")}
      {textField("anniversary", t("settings.anniversaryLabel"), "MM-DD")}
      {textField("customReminderText", t("settings.customReminderLabel"), t("settings.customReminderPlaceholder"))}
      {textField("weatherCity", t("settings.weatherCityLabel"), t("settings.weatherCityPlaceholder"))}
      <NumberInput
        data-field="customReminderMins"
        label={t("settings.customReminderMins")}
        description={t("settings.customReminderMinsDesc")}
        min={0}
        max={REMINDER_MAX}
        clampBehavior="blur"
        value={profile.customReminderMins}
        onChange={(v) => void saveSetting("customReminderMins", reminderMinsValue(v))}
        onBlur={() => {
          const settled = clampReminderMins(profile.customReminderMins);
          if (settled !== profile.customReminderMins) void saveSetting("customReminderMins", settled);
        }}
      />
    </div>
  );
}

const REMINDER_MAX = 720;
