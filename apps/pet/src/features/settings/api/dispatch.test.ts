import { fakeShell as shell } from "../../../test/fakeShell";
import { addTranslations, i18n } from "../../../lib/i18n";
import { locales } from "..";
import { DispatchType, defaultSettings } from "../schema";
import { useSettingsStore, type SettingsState } from "../store";
import { dispatchRules, emitToOverlay, handleSettingChange } from "./dispatch";

addTranslations(locales);

vi.mock("../../../shell/core", async () => (await import("../../../test/fakeShell")).fakeCoreModule());

const initialState = useSettingsStore.getState();

beforeEach(() => {
  shell.reset();
  localStorage.clear();
  localStorage.setItem("language", "en");
  useSettingsStore.setState(initialState, true);
  shell.writeJson("settings.json", { app: { ...defaultSettings, language: "en" } });
});

// Background work of one case must not spill into the next.
afterEach(async () => {
  await shell.settle();
  await shell.settle();
});

const emitted = () =>
  shell.callsOf("plugin:event|emit").map((c) => ({ event: c.args.event, payload: JSON.parse(c.args.payloadJson as string) }));
const docApp = () => shell.readJson("settings.json").app as Record<string, unknown>;

describe("handleSettingChange per type", () => {
  // [type, value, document key written, store field, overlay told]
  it.each<[DispatchType, unknown, string | null, keyof SettingsState | null, boolean]>([
    [DispatchType.ChangeAppLanguage, "ja", "language", "language", false],
    [DispatchType.ChangeAppTheme, "light", "theme", "theme", false],
    [DispatchType.SwitchAutoWindowStartUp, true, null, "allowAutoStartUp", false],
    [DispatchType.SwitchAllowPetInteraction, false, "allowPetInteraction", "allowPetInteraction", true],
    [DispatchType.ChangePetScale, 1.3, "petScale", "petScale", true],
    [DispatchType.ChangeActivePet, "sprite-7", null, null, false],
    [DispatchType.SwitchAllowRoaming, false, "allowRoaming", "allowRoaming", true],
    [DispatchType.SwitchFollowMouse, true, "followMouse", "followMouse", true],
    [DispatchType.SwitchFollowMouseGaze, false, "followMouseGaze", "followMouseGaze", true],
    [DispatchType.ChangePersonality, "lively", "personality", "personality", true],
    [DispatchType.SwitchWindowPerch, true, "windowPerch", "windowPerch", true],
    [DispatchType.SwitchAllowReminders, false, "allowReminders", "allowReminders", true],
    [DispatchType.ChangeVoiceVolume, 0.35, "voiceVolume", "voiceVolume", true],
    [DispatchType.ChangeSfxVolume, 0.15, "sfxVolume", "sfxVolume", true],
  ])("%s", async (type, value, docKey, storeField, toOverlay) => {
    const before = docApp();
    handleSettingChange(type, value);
    // The store of the calling window changes inside the call.
    if (storeField) expect(useSettingsStore.getState()[storeField]).toBe(value);
    await shell.settle();

    const after = docApp();
    const changed = Object.keys(after).filter((k) => after[k] !== before[k]);
    expect(changed).toEqual(docKey ? [docKey] : []);
    if (docKey) expect(after[docKey]).toBe(value);

    expect(emitted()).toEqual(
      toOverlay
        ? [{ event: "settingWindowToPetOverlay", payload: { message: "setting-changed", dispatchType: type, value } }]
        : [],
    );
    expect(shell.logs("info")).toEqual([`Change setting, type: ${type}, value: ${String(value)}`]);
  });

  it("covers the fourteen types, thirteen of them with a rule", () => {
    expect(Object.values(DispatchType)).toHaveLength(14);
    expect(Object.keys(dispatchRules)).toHaveLength(13);
  });

  it("logs values in their text form", async () => {
    handleSettingChange(DispatchType.ChangePetScale, 1.3);
    handleSettingChange(DispatchType.SwitchAllowRoaming, false);
    handleSettingChange("Something else", 1);
    await shell.settle();
    expect(shell.logs("info")).toEqual([
      "Change setting, type: Change pet scale, value: 1.3",
      "Change setting, type: Switch allow roaming, value: false",
      "Change setting, type: Something else, value: 1",
    ]);
    expect(emitted()).toHaveLength(2);
  });
});

describe("handleSettingChange further steps", () => {
  it("switches this window's language and remembers the choice", async () => {
    localStorage.setItem("languageAutoDetected", "true");
    handleSettingChange(DispatchType.ChangeAppLanguage, "ja");
    await shell.settle();
    expect(i18n.language).toBe("ja");
    expect(i18n.t("settings.roamingTitle")).toBe("デスクトップ散歩");
    expect(localStorage.getItem("language")).toBe("ja");
    expect(localStorage.getItem("languageAutoDetected")).toBe("false");
    await i18n.changeLanguage("en");
  });

  it("remembers the theme in local storage", () => {
    handleSettingChange(DispatchType.ChangeAppTheme, "light");
    expect(localStorage.getItem("theme")).toBe("light");
  });

  it.each<[boolean, boolean, string[]]>([
    [true, false, ["plugin:autostart|enable"]],
    [true, true, []],
    [false, true, ["plugin:autostart|disable"]],
  ])("start at logon %s while registered %s goes to the autostart facility only", async (value, registered, calls) => {
    shell.state.autostart = registered;
    handleSettingChange(DispatchType.SwitchAutoWindowStartUp, value);
    await shell.settle();
    expect(shell.calls.map((c) => c.cmd).filter((c) => /autostart\|(en|dis)able/.test(c))).toEqual(calls);
    expect(shell.callsOf("plugin:store|save")).toEqual([]);
  });

  it("writes each of several quick changes into the document", async () => {
    handleSettingChange(DispatchType.ChangePetScale, 1.1);
    handleSettingChange(DispatchType.SwitchFollowMouse, true);
    handleSettingChange(DispatchType.ChangePetScale, 1.4);
    handleSettingChange(DispatchType.ChangeSfxVolume, 0.2);
    await shell.settle();
    await shell.settle();
    expect(docApp()).toMatchObject({ petScale: 1.4, followMouse: true, sfxVolume: 0.2 });
  });
});

describe("emitToOverlay", () => {
  it("sends nothing while no overlay window exists, but the change still lands", async () => {
    shell.state.windows = ["setting"];
    handleSettingChange(DispatchType.ChangePetScale, 1.3);
    await shell.settle();
    expect(emitted()).toEqual([]);
    expect(docApp().petScale).toBe(1.3);
    expect(useSettingsStore.getState().petScale).toBe(1.3);
  });

  it("announces a change of the active sprite when called directly", async () => {
    await emitToOverlay({ dispatchType: DispatchType.ChangeActivePet, newValue: "" });
    expect(emitted()).toEqual([
      { event: "settingWindowToPetOverlay", payload: { message: "setting-changed", dispatchType: "Change active pet", value: "" } },
    ]);
  });

  it("sends the payload as text with its members in their written order", async () => {
    await emitToOverlay({ dispatchType: DispatchType.ChangePetScale, newValue: { b: 1, a: 2 } });
    const [call] = shell.callsOf("plugin:event|emit");
    expect(call.args.payloadJson).toBe(
      '{"message":"setting-changed","dispatchType":"Change pet scale","value":{"b":1,"a":2}}',
    );
  });

  it("hands a failure to its caller", async () => {
    shell.state.failing.add("plugin:event|emit");
    await expect(emitToOverlay({ dispatchType: DispatchType.ChangePetScale, newValue: 1 })).rejects.toBe(
      "plugin:event|emit failed",
    );
  });
});

describe("announcements to the overlay", () => {
  it("arrive in the order of the changes, however the native side's answers interleave", async () => {
    // The fake answers each call after a random number of ticks, as a busy native side may.
    const steps = [0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2];
    const written = await Promise.all(steps.map((v) => handleSettingChange(DispatchType.ChangePetScale, v)));
    expect(written.every(Boolean)).toBe(true);
    expect(docApp().petScale).toBe(1.2);
    await vi.waitFor(() => expect(emitted()).toHaveLength(steps.length));
    expect(emitted().map((e) => e.payload.value)).toEqual(steps);
  });
});
