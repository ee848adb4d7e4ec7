import { Divider, NumberInput, Select, Switch, TextInput } from "@mantine/core";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { getLastSyncAt, getUser, signOut } from "../../../features/account";
import { getAchievements, levelProgress, loadCompanionStats, type Achievement } from "../../../features/companion";
import {
  clampReminderMins,
  defaultProfile,
  DispatchType,
  emitToOverlay,
  getSettings,
  handleSettingChange,
  openConfigFolder,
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
import { getSoftwareRender, quitApp, setSoftwareRender } from "../../../shell/commands";
import { reloadPage } from "../reload";
import { CompanionBox, type CompanionSummary } from "./CompanionBox";
import { ButtonRow, SliderRow, SwitchRow } from "./rows";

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

export async function signOutAndReload(): Promise<void> {
  await signOut();
  await emitToOverlay({ dispatchType: DispatchType.ChangeActivePet, newValue: "" });
  reloadPage();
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
  const [companion, setCompanion] = useState<CompanionSummary | null>(null);
  const [achievements, setAchievements] = useState<Achievement[]>([]);
  // Rows whose last write did not reach the settings file.
  const [failed, setFailed] = useState<ReadonlySet<string>>(new Set());

  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    getUser().then(
      (u) => alive.current && setUser(u),
      () => undefined,
    );
    getLastSyncAt().then(
      (s) => alive.current && setLastSyncAt(s),
      () => undefined,
    );
    // The box shows only a record that was read and measured in full.
    loadCompanionStats()
      .then((stats) => {
        const { level, pct } = levelProgress(stats);
        const earned = getAchievements(stats);
        if (!alive.current) return;
        setCompanion({ days: stats.days, interactions: stats.interactions, level, pct });
        setAchievements(earned);
      })
      .catch(() => undefined);
    getSettings({ withErrorDialog: false }).then(
      (doc) => alive.current && setProfile(readProfile(doc)),
      () => undefined,
    );
    getSoftwareRender().then(
      (software) => alive.current && setGpuAcceleration(!software),
      () => undefined,
    );
    return () => {
      alive.current = false;
    };
  }, []);

  // Every write says whether it landed; a row whose write failed says so
  // until its next write lands.
  const track = (row: string, landed: Promise<boolean>) => {
    void landed.then((ok) => {
      if (!alive.current) return;
      setFailed((prev) => {
        if (ok === !prev.has(row)) return prev;
        const next = new Set(prev);
        if (ok) next.delete(row);
        else next.add(row);
        return next;
      });
    });
    return landed;
  };
  const errorOf = (row: string) => (failed.has(row) ? t("settings.saveFailed") : undefined);
  const change = (row: string, type: DispatchType, value: unknown) => track(row, handleSettingChange(type, value));

  const saveSetting = <K extends ProfileKey>(key: K, value: Profile[K]) => {
    setProfile((p) => ({ ...p, [key]: value }));
    return track(key, setSettings({ setKey: key, newValue: value }));
  };

  // The diagnostics switch must never show a state the program does not use:
  // when the write fails it goes back.
  const saveTelemetry = async (on: boolean) => {
    if (!(await saveSetting("allowTelemetry", on)) && alive.current) {
      setProfile((p) => ({ ...p, allowTelemetry: !on }));
    }
  };

  const textField = (key: ProfileTextKey, label: string, placeholder: string) => (
    <TextInput
      data-field={key}
      label={label}
      placeholder={placeholder}
      value={profile[key]}
      error={errorOf(key)}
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
      {companion && <CompanionBox companion={companion} achievements={achievements} />}
      {switchRows.map(([name, title, desc, value, type]) => (
        <SwitchRow
          key={name}
          name={name}
          title={title}
          description={desc}
          checked={value}
          error={errorOf(name)}
          onChange={(on) => void change(name, type, on)}
        />
      ))}
      <SliderRow
        name="petScale"
        title={t("settings.scaleTitle")}
        description={t("settings.scaleDesc")}
        value={store.petScale}
        min={0.2}
        max={2}
        step={0.1}
        label={(v) => String(v)}
        error={errorOf("petScale")}
        onChangeEnd={(v) => void change("petScale", DispatchType.ChangePetScale, v)}
      />
      {(
        [
          ["voiceVolume", t("settings.volumeTitle"), t("settings.volumeDesc"), store.voiceVolume, DispatchType.ChangeVoiceVolume],
          ["sfxVolume", t("settings.sfxVolumeTitle"), t("settings.sfxVolumeDesc"), store.sfxVolume, DispatchType.ChangeSfxVolume],
        ] as const
      ).map(([name, title, desc, value, type]) => (
        <SliderRow
          key={name}
          name={name}
          title={title}
          description={desc}
          value={value}
          min={0}
          max={1}
          step={0.05}
          label={percent}
          error={errorOf(name)}
          onChangeEnd={(v) => void change(name, type, v)}
        />
      ))}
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
          error={errorOf("language")}
          onChange={(v) => v && void change("language", DispatchType.ChangeAppLanguage, v)}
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
          error={errorOf("personality")}
          onChange={(v) => v && void change("personality", DispatchType.ChangePersonality, v)}
        />
      </div>
      <div className="vlk-row" data-row="speakLines">
        <Switch label={t("settings.speakLinesTitle")} description={t("settings.speakLinesDesc")} error={errorOf("speakLines")} checked={profile.speakLines} onChange={(e) => void saveSetting("speakLines", e.currentTarget.checked)} />
      </div>
      <div className="vlk-row" data-row="hourlyChime">
        <Switch label={t("settings.hourlyChimeTitle")} description={t("settings.hourlyChimeDesc")} error={errorOf("hourlyChime")} checked={profile.hourlyChime} onChange={(e) => void saveSetting("hourlyChime", e.currentTarget.checked)} />
      </div>
      <div className="vlk-row" data-row="telemetry">
        <Switch
          label={t("settings.telemetryTitle")}
          description={t("settings.telemetryDesc")}
          checked={profile.allowTelemetry}
          error={errorOf("allowTelemetry")}
          onChange={(e) => void saveTelemetry(e.currentTarget.checked)}
        />
      </div>
      <div className="vlk-row" data-row="gpu">
        <Switch
          label={t("settings.gpuAccelTitle")}
          description={t("settings.gpuAccelDesc")}
          checked={gpuAcceleration}
          error={errorOf("gpu")}
          onChange={(e) => {
            const on = e.currentTarget.checked;
            setGpuAcceleration(on);
            // A render mode that was not stored would show a choice the next
            // start does not follow: the switch goes back and says so.
            void track(
              "gpu",
              setSoftwareRender(!on).then(
                () => true,
                () => false,
              ),
            ).then((ok) => !ok && alive.current && setGpuAcceleration(!on));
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
        error={errorOf("customReminderMins")}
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
const percent = (v: number) => `${Math.round(v * 100)}%`;
