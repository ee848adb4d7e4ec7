import { nativeSourcesMatching } from "../../test/nativeSource";
import { applyOverlaySettingChange } from "./hooks/useOverlaySettingListener";
import { defaultSettings, DispatchType, settingChanges } from "./schema";
import { useSettingsStore } from "./store";

/** The JSON text of the native side's default settings document. */
function nativeDefaultsText(): string {
  const files = nativeSourcesMatching(/kDefaultSettings\s*=/);
  expect(files.map(([path]) => path)).toHaveLength(1);
  const [[, text]] = files;
  const init = text.slice(text.search(/kDefaultSettings\s*=/));
  const expr = init.slice(init.indexOf("=") + 1, init.indexOf(";"));
  const raw = expr.match(/R"([^(]*)\(([\s\S]*?)\)\1"/);
  if (raw) return raw[2];
  return [...expr.matchAll(/"((?:[^"\\]|\\.)*)"/g)]
    .map(([, body]) => body.replace(/\\(.)/g, (_, c: string) => ({ n: "\n", r: "\r", t: "\t" })[c] ?? c))
    .join("");
}

describe("settings schema", () => {
  it("gives the same keys, order and defaults as the document the native side creates", () => {
    const native = JSON.parse(nativeDefaultsText()) as Record<string, unknown>;
    expect(Object.entries(defaultSettings)).toEqual(Object.entries(native));
  });

  it("announces every change type but a new active sprite, each for its own key", () => {
    const announced = Object.keys(settingChanges).sort();
    const all = Object.values(DispatchType).filter((t) => t !== DispatchType.ChangeActivePet);
    expect(announced).toEqual(all.sort());
    const keys = Object.values(settingChanges).map((c) => c!.key);
    expect(new Set(keys).size).toBe(keys.length);
  });
});

describe("the overlay's setting listener", () => {
  const initialState = useSettingsStore.getState();
  beforeEach(() => useSettingsStore.setState(initialState, true));

  // [type, value, store key expected to change (null: the store stays as it was)]
  it.each<[DispatchType, unknown, string | null]>([
    [DispatchType.SwitchAllowPetInteraction, false, "allowPetInteraction"],
    [DispatchType.ChangePetScale, 1.2, "petScale"],
    [DispatchType.SwitchAllowRoaming, false, "allowRoaming"],
    [DispatchType.SwitchFollowMouse, true, "followMouse"],
    [DispatchType.SwitchFollowMouseGaze, false, "followMouseGaze"],
    [DispatchType.ChangePersonality, "quiet", "personality"],
    [DispatchType.SwitchWindowPerch, true, "windowPerch"],
    [DispatchType.SwitchAllowReminders, false, "allowReminders"],
    [DispatchType.ChangeVoiceVolume, 0.1, "voiceVolume"],
    [DispatchType.ChangeSfxVolume, 0.2, "sfxVolume"],
    // The settings window keeps these to itself; the overlay does not follow them.
    [DispatchType.ChangeAppLanguage, "ja", null],
    [DispatchType.ChangeAppTheme, "light", null],
    [DispatchType.SwitchAutoWindowStartUp, true, null],
  ])("%s", (dispatchType, value, key) => {
    const before = { ...useSettingsStore.getState() } as Record<string, unknown>;
    const reload = vi.fn();
    applyOverlaySettingChange({ message: "setting-changed", dispatchType, value }, reload);
    const after = useSettingsStore.getState() as unknown as Record<string, unknown>;
    const changed = Object.keys(after).filter((k) => after[k] !== before[k]);
    expect(changed).toEqual(key ? [key] : []);
    if (key) expect(after[key]).toBe(value);
    expect(reload).not.toHaveBeenCalled();
  });

  it.each<[string, unknown, number]>([
    ["a new active sprite reloads the page", { dispatchType: DispatchType.ChangeActivePet, value: "" }, 1],
    ["an unknown type is ignored", { dispatchType: "Change something", value: 1 }, 0],
    ["an empty payload is ignored", null, 0],
    ["a payload without a type is ignored", { value: 3 }, 0],
  ])("%s", (_name, payload, reloads) => {
    const before = useSettingsStore.getState();
    const reload = vi.fn();
    applyOverlaySettingChange(payload as never, reload);
    expect(reload).toHaveBeenCalledTimes(reloads);
    expect(useSettingsStore.getState()).toBe(before);
  });
});
