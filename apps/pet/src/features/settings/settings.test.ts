import { fakeShell as shell } from "../../test/fakeShell";
import { i18n } from "../../lib/i18n";
import { defaultSettings, getSettings, loadSettings, setAutoStart, setSettings, useSettingsStore } from ".";

vi.mock("../../shell/core", async () => (await import("../../test/fakeShell")).fakeCoreModule());

const initialState = useSettingsStore.getState();

beforeEach(() => {
  shell.reset();
  localStorage.clear();
  useSettingsStore.setState(initialState, true);
});

// Background work of one case must not spill into the next.
afterEach(async () => {
  await shell.settle();
  await shell.settle();
});

const doc = (app: Record<string, unknown>) => shell.writeJson("settings.json", { app });
const docApp = () => shell.readJson("settings.json").app as Record<string, unknown>;

describe("defaultSettings", () => {
  it("has the 27 keys of the document in its order", () => {
    expect(Object.keys(defaultSettings)).toEqual([
      "theme", "language", "allowPetInteraction", "allowAutoStartUp", "petScale", "petOpacity", "lockPosition",
      "homeX", "monitorIndex", "allowRoaming", "followMouse", "followMouseGaze", "allowReminders", "personality",
      "windowPerch", "nickname", "birthday", "anniversary", "customReminderText", "customReminderMins",
      "speakLines", "hourlyChime", "weatherCity", "secondSpriteId", "voiceVolume", "sfxVolume", "allowTelemetry",
    ]);
  });
});

describe("loadSettings language resolution", () => {
  // [document language (undefined: key absent), languageAutoDetected, stored language, page language, document afterwards]
  it.each<[unknown, string, string, string, unknown]>([
    ["zh-CN", "true", "en", "zh", "zh-CN"],
    ["auto", "true", "ja", "ja", "ja"],
    [undefined, "false", "zh", "zh", "zh"],
    [null, "true", "ja", "ja", "ja"],
    ["", "true", "zh", "zh", "zh"],
    ["ja", "true", "zh", "ja", "ja"],
    ["EN-us", "false", "ja", "en", "EN-us"],
    // The user chose a language earlier and the document was reset since:
    // the remembered choice is kept and written back.
    ["auto", "false", "ja", "ja", "ja"],
    ["", "false", "zh", "zh", "zh"],
  ])("document %j, auto-detected %s, stored %s -> %s", async (docLang, auto, stored, expected, docAfter) => {
    localStorage.setItem("language", stored);
    localStorage.setItem("languageAutoDetected", auto);
    doc(docLang === undefined ? { theme: "light" } : { language: docLang, theme: "light" });

    await loadSettings();
    expect(useSettingsStore.getState().language).toBe(expected);
    expect(i18n.language).toBe(expected);

    await shell.settle();
    expect(docApp().language).toBe(docAfter);
    expect(docApp().theme).toBe("light");
  });

  it("fails the load for a document language that is not text", async () => {
    localStorage.setItem("language", "en");
    doc({ language: 5 });
    await expect(loadSettings()).rejects.toThrow();
  });
});

describe("loadSettings values", () => {
  beforeEach(() => localStorage.setItem("language", "en"));

  it("takes stored values, defaults for absent or null ones, and autostart from the system", async () => {
    shell.files.set(
      shell.path("settings.json"),
      "\uFEFF" +
        JSON.stringify({
          app: { language: "en", sfxVolume: 0.25, voiceVolume: 0.4, petScale: null, allowAutoStartUp: true, personality: "lively" },
        }),
    );
    shell.state.autostart = false;
    await loadSettings();
    expect(useSettingsStore.getState()).toMatchObject({
      theme: "dark",
      sfxVolume: 0.25,
      voiceVolume: 0.4,
      petScale: 0.7,
      allowAutoStartUp: false,
      personality: "lively",
      allowRoaming: true,
      followMouse: false,
      followMouseGaze: true,
      allowPetInteraction: true,
      allowReminders: true,
      windowPerch: false,
    });
  });

  it.each<[string, (() => void) | undefined, string[]]>([
    ["a missing document", undefined, ["Could not get data from " + "C:\\Users\\u\\AppData\\Roaming\\Velkamo\\settings.json", "Settings is undefined"]],
    ["a document without the section", () => shell.writeJson("settings.json", { other: 1 }), ["Settings is undefined"]],
  ])("fails on %s and logs it", async (_name, setup, logged) => {
    setup?.();
    await expect(loadSettings()).rejects.toThrow("Settings is undefined");
    await shell.settle();
    expect(shell.logs("error")).toEqual(logged);
  });

  it("fails on a document that is not JSON, logging nothing itself", async () => {
    shell.files.set(shell.path("settings.json"), "{not json");
    await expect(loadSettings()).rejects.toThrow();
    await shell.settle();
    expect(shell.logs("error")).toEqual([]);
  });
});

describe("getSettings", () => {
  it("reads another member of another file, without logging a missing file when asked not to", async () => {
    shell.writeJson("pets.json", { app: [] });
    expect(await getSettings({ configName: "pets.json" })).toEqual([]);
    expect(await getSettings({ configName: "auth.json", withErrorDialog: false })).toBeUndefined();
    expect(shell.logs()).toEqual([]);
  });
});

describe("setSettings", () => {
  const full = { ...defaultSettings, language: "en" };

  it("changes one key and keeps the other 26", async () => {
    doc(full);
    await setSettings({ setKey: "nickname", newValue: "Mika" });
    expect(docApp()).toEqual({ ...full, nickname: "Mika" });
  });

  it("lets quick successive writes of different keys all land, the last value of each winning", async () => {
    doc(full);
    const writes: Array<[string, unknown]> = [
      ["nickname", "A"],
      ["birthday", "01-02"],
      ["nickname", "B"],
      ["weatherCity", "Osaka"],
      ["customReminderMins", 30],
      ["nickname", "C"],
    ];
    // Fire-and-forget, exactly as the pages do on every keystroke.
    for (const [setKey, newValue] of writes) void setSettings({ setKey, newValue });
    await shell.settle();
    await shell.settle();
    expect(docApp()).toEqual({ ...full, nickname: "C", birthday: "01-02", weatherCity: "Osaka", customReminderMins: 30 });
  });

  it("can be awaited so that a following announcement finds the value on disk", async () => {
    doc(full);
    void setSettings({ setKey: "nickname", newValue: "first" });
    await setSettings({ setKey: "secondSpriteId", newValue: "s-42" });
    expect(docApp().secondSpriteId).toBe("s-42");
    expect(docApp().nickname).toBe("first");
  });

  it("writes a one-key section into a missing file", async () => {
    await setSettings({ setKey: "theme", newValue: "light" });
    expect(shell.readJson("settings.json")).toEqual({ app: { theme: "light" } });
  });

  it("never overwrites a document it cannot parse", async () => {
    shell.files.set(shell.path("settings.json"), "{broken");
    await setSettings({ setKey: "theme", newValue: "light" });
    expect(shell.files.get(shell.path("settings.json"))).toBe("{broken");
    await shell.settle();
    expect(shell.logs("error")).toEqual([
      expect.stringMatching(/^setSettings: read settings\.json failed, abort write: /),
    ]);
  });

  it("logs a failed save and keeps the queue going", async () => {
    doc(full);
    shell.state.failing.add("plugin:store|save");
    await setSettings({ setKey: "nickname", newValue: "lost" });
    shell.state.failing.clear();
    await setSettings({ setKey: "birthday", newValue: "03-04" });
    await shell.settle();
    expect(shell.logs("error")).toEqual(["setSettings: write settings.json.nickname failed: plugin:store|save failed"]);
    expect(docApp()).toMatchObject({ nickname: "", birthday: "03-04" });
  });
});

describe("setAutoStart", () => {
  it.each<[boolean, boolean, string[]]>([
    [true, false, ["plugin:autostart|enable"]],
    [true, true, []],
    [false, true, ["plugin:autostart|disable"]],
    [false, false, []],
  ])("on=%s while registered=%s", async (on, registered, expected) => {
    shell.state.autostart = registered;
    setAutoStart(on);
    await shell.settle();
    const changes = shell.calls.map((c) => c.cmd).filter((c) => /autostart\|(en|dis)able/.test(c));
    expect(changes).toEqual(expected);
    expect(shell.state.autostart).toBe(on);
  });
});
