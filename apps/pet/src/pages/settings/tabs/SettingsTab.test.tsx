import { MantineProvider } from "@mantine/core";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { locales as accountLocales } from "../../../features/account";
import { locales as companionLocales } from "../../../features/companion";
import { locales as settingsLocales, useSettingsStore } from "../../../features/settings";
import { locales as updaterLocales, useUpdateStore } from "../../../features/updater";
import { addTranslations, i18n } from "../../../lib/i18n";
import { fakeShell as shell } from "../../../test/fakeShell";
import SettingsTab from "./SettingsTab";

vi.mock("../../../shell/core", async () => (await import("../../../test/fakeShell")).fakeCoreModule());
const reloads = vi.hoisted(() => ({ count: 0 }));
vi.mock("../reload", () => ({ reloadPage: () => void reloads.count++ }));
// The companion record's reader answers the default record for any fault of
// the store, so a reading that fails outright is staged here.
const companionFaults = vi.hoisted(() => ({ load: false, noAchievements: false }));
vi.mock("../../../features/companion", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../../features/companion")>();
  return {
    ...real,
    loadCompanionStats: () => (companionFaults.load ? Promise.reject(new Error("unreadable")) : real.loadCompanionStats()),
    getAchievements: (s: Parameters<typeof real.getAchievements>[0]) => (companionFaults.noAchievements ? [] : real.getAchievements(s)),
  };
});

addTranslations(accountLocales);
addTranslations(companionLocales);
addTranslations(settingsLocales);
addTranslations(updaterLocales);

const initialStore = useSettingsStore.getState();

beforeEach(async () => {
  shell.reset();
  companionFaults.load = false;
  companionFaults.noAchievements = false;
  localStorage.clear();
  useSettingsStore.setState(initialStore, true);
  useUpdateStore.setState({ updateState: { state: "idle" }, running: false });
  await i18n.changeLanguage("en");
  shell.state.answers.set("get_software_render", () => false);
  shell.state.answers.set("set_software_render", () => null);
  shell.writeJson("settings.json", { app: { language: "en", nickname: "Mika", customReminderMins: 30 } });
});
afterEach(async () => {
  cleanup();
  await shell.settle();
});

const docApp = () => shell.readJson("settings.json").app as Record<string, unknown>;
const emitted = () =>
  shell
    .callsOf("plugin:event|emit")
    .map((c) => JSON.parse(c.args.payloadJson as string) as { dispatchType: string; value: unknown })
    .map((p) => [p.dispatchType, p.value]);
const row = (name: string) => document.querySelector(`[data-row="${name}"]`) as HTMLElement;
const checkbox = (name: string) => row(name).querySelector("input[type=checkbox]") as HTMLInputElement;
const field = (name: string) => document.querySelector(`[data-field="${name}"]`) as HTMLInputElement;

async function mount() {
  render(
    <MantineProvider>
      <SettingsTab />
    </MantineProvider>,
  );
  // The profile is read from the file when the tab mounts.
  await waitFor(() => expect(field("nickname").value).toBe("Mika"), { timeout: 10_000 });
}

describe("Settings tab switch rows", () => {
  // [row, store key, document key (none: autostart), dispatch type]
  it.each<[string, string, string | null, string]>([
    ["autostart", "allowAutoStartUp", null, "Switch auto window start up"],
    ["interaction", "allowPetInteraction", "allowPetInteraction", "Switch allow pet interaction"],
    ["roaming", "allowRoaming", "allowRoaming", "Switch allow roaming"],
    ["followMouse", "followMouse", "followMouse", "Switch follow mouse"],
    ["followMouseGaze", "followMouseGaze", "followMouseGaze", "Switch follow mouse gaze"],
    ["reminders", "allowReminders", "allowReminders", "Switch allow reminders"],
    ["perch", "windowPerch", "windowPerch", "Switch window perch"],
  ])("%s goes through the dispatch", async (name, storeKey, docKey, type) => {
    await mount();
    const before = (useSettingsStore.getState() as unknown as Record<string, boolean>)[storeKey];
    expect(checkbox(name).checked).toBe(before);
    fireEvent.click(checkbox(name));
    await act(() => shell.settle());
    expect((useSettingsStore.getState() as unknown as Record<string, boolean>)[storeKey]).toBe(!before);
    expect(checkbox(name).checked).toBe(!before);
    if (docKey) {
      expect(docApp()[docKey]).toBe(!before);
      expect(emitted()).toEqual([[type, !before]]);
    } else {
      // Start at logon is the facility's, not a document key, and the overlay is not told.
      expect(shell.state.autostart).toBe(!before);
      expect(docApp()).not.toHaveProperty("allowAutoStartUp");
      expect(emitted()).toEqual([]);
    }
    expect(row(name).textContent).not.toContain("Could not save");
  });

  it("says so when a switch's change did not reach the file, until one does", async () => {
    await mount();
    shell.state.failing.add("plugin:store|save");
    fireEvent.click(checkbox("roaming"));
    await waitFor(() => expect(row("roaming").textContent).toContain("Could not save this change."), { timeout: 10_000 });
    shell.state.failing.delete("plugin:store|save");
    fireEvent.click(checkbox("roaming"));
    await waitFor(() => expect(row("roaming").textContent).not.toContain("Could not save"), { timeout: 10_000 });
  });
});

describe("Settings tab sliders", () => {
  // [row, dispatch type, starting value, value after one step up, thumb label]
  it.each<[string, string, number, number, string]>([
    ["petScale", "Change pet scale", 0.7, 0.8, "0.8"],
    ["voiceVolume", "Change voice volume", 0.8, 0.85, "85%"],
    ["sfxVolume", "Change sfx volume", 0.6, 0.65, "65%"],
  ])("%s writes and tells the overlay once the thumb is let go", async (name, type, start, next, label) => {
    await mount();
    const thumb = row(name).querySelector("[role=slider]") as HTMLElement;
    expect(Number(thumb.getAttribute("aria-valuenow"))).toBeCloseTo(start);
    fireEvent.keyDown(thumb, { key: "ArrowRight", nativeEvent: { code: "ArrowRight" } });
    await act(() => shell.settle());
    expect(Number(thumb.getAttribute("aria-valuenow"))).toBeCloseTo(next);
    expect(row(name).textContent).toContain(label);
    const [[gotType, gotValue]] = emitted();
    expect(gotType).toBe(type);
    expect(gotValue as number).toBeCloseTo(next);
    expect(docApp()[name] as number).toBeCloseTo(next);
  });
});

describe("Settings tab sliders moved with the keys", () => {
  it("write each step's own value, however quickly the keys come", async () => {
    await mount();
    const thumb = row("petScale").querySelector("[role=slider]") as HTMLElement;
    fireEvent.keyDown(thumb, { key: "ArrowRight", nativeEvent: { code: "ArrowRight" } });
    fireEvent.keyDown(thumb, { key: "ArrowRight", nativeEvent: { code: "ArrowRight" } });
    await waitFor(() => expect(emitted()).toHaveLength(2), { timeout: 10_000 });
    await act(() => shell.settle());
    expect(emitted().map(([, v]) => Math.round((v as number) * 100) / 100)).toEqual([0.8, 0.9]);
    expect(docApp().petScale as number).toBeCloseTo(0.9);
  });
});

describe("Settings tab sliders moved with the mouse", () => {
  // The track lies from x 100 to x 500; a press or a move is applied on the
  // next frame, and the release comes before it, as a quick hand does.
  const TRACK = { left: 100, top: 0, width: 400, height: 20 };
  function track(name: string): HTMLElement {
    const root = row(name).querySelector(".mantine-Slider-trackContainer") as HTMLElement;
    vi.spyOn(root, "getBoundingClientRect").mockReturnValue({ ...TRACK, x: 100, y: 0, right: 500, bottom: 20, toJSON: () => TRACK });
    return root;
  }
  const at = (fraction: number) => ({ clientX: TRACK.left + fraction * TRACK.width, clientY: 10 });
  const shown = (name: string) => Number(row(name).querySelector("[role=slider]")!.getAttribute("aria-valuenow"));

  // [row, dispatch type, gesture, the value the thumb shows at release]
  it.each<[string, string, "click" | "drag", number, number]>([
    ["petScale", "Change pet scale", "click", 0.75, 1.6],
    ["petScale", "Change pet scale", "drag", 0, 0.2],
    ["petScale", "Change pet scale", "drag", 1.2, 2],
    ["voiceVolume", "Change voice volume", "click", 0.75, 0.75],
    ["voiceVolume", "Change voice volume", "drag", 0, 0],
    ["sfxVolume", "Change sfx volume", "click", 0.75, 0.75],
    ["sfxVolume", "Change sfx volume", "drag", -0.5, 0],
  ])("%s saves what it shows at release (%s to %s)", async (name, type, gesture, fraction, want) => {
    await mount();
    const root = track(name);
    if (gesture === "click") {
      fireEvent.mouseDown(root, at(fraction));
    } else {
      fireEvent.mouseDown(root, at(0.5));
      await waitFor(() => expect(shown(name)).not.toBeCloseTo(useSettingsStore.getState()[name as "petScale"]), { timeout: 10_000 });
      fireEvent.mouseMove(document, at(fraction));
    }
    fireEvent.mouseUp(document, at(fraction));
    await waitFor(() => expect(emitted()).toHaveLength(1), { timeout: 10_000 });
    await act(() => shell.settle());
    expect(shown(name)).toBeCloseTo(want);
    const [[gotType, gotValue]] = emitted();
    expect(gotType).toBe(type);
    expect(gotValue as number).toBeCloseTo(want);
    expect(docApp()[name] as number).toBeCloseTo(want);
    expect(emitted()).toHaveLength(1);
  });
});

describe("Settings tab sliders before the settings have loaded", () => {
  it("follow the values once the page's settings arrive", async () => {
    await mount();
    const thumb = () => row("petScale").querySelector("[role=slider]") as HTMLElement;
    expect(Number(thumb().getAttribute("aria-valuenow"))).toBeCloseTo(0.7);
    act(() => useSettingsStore.setState({ petScale: 1.4, voiceVolume: 0.3 }));
    expect(Number(thumb().getAttribute("aria-valuenow"))).toBeCloseTo(1.4);
    expect(row("voiceVolume").querySelector("[role=slider]")!.getAttribute("aria-valuenow")).toBe("0.3");
    expect(emitted()).toEqual([]);
  });
});

describe("Settings tab direct fields", () => {
  it.each<[string, boolean]>([
    ["speakLines", false],
    ["hourlyChime", false],
    ["telemetry", true],
  ])("%s is written straight into the file without telling the overlay", async (name, before) => {
    await mount();
    const key = name === "telemetry" ? "allowTelemetry" : name;
    expect(checkbox(name).checked).toBe(before);
    fireEvent.click(checkbox(name));
    await act(() => shell.settle());
    expect(docApp()[key]).toBe(!before);
    expect(emitted()).toEqual([]);
  });

  it("puts the diagnostics switch back with an error when its write fails", async () => {
    await mount();
    shell.state.failing.add("plugin:store|save");
    fireEvent.click(checkbox("telemetry"));
    await waitFor(() => expect(row("telemetry").textContent).toContain("Could not save this change."), { timeout: 10_000 });
    expect(checkbox("telemetry").checked).toBe(true);
    expect(docApp().allowTelemetry).toBeUndefined();
  });

  it.each<[boolean, boolean]>([
    [true, false],
    [false, true],
  ])("hardware acceleration switched to %s asks for software rendering %s", async (on, software) => {
    shell.state.answers.set("get_software_render", () => on === true);
    await mount();
    await waitFor(() => expect(checkbox("gpu").checked).toBe(!on), { timeout: 10_000 });
    fireEvent.click(checkbox("gpu"));
    await act(() => shell.settle());
    expect(shell.callsOf("set_software_render").map((c) => c.args)).toEqual([{ enabled: software }]);
    expect(checkbox("gpu").checked).toBe(on);
  });

  it("puts the hardware acceleration switch back when the render mode was not stored", async () => {
    await mount();
    shell.state.failing.add("set_software_render");
    fireEvent.click(checkbox("gpu"));
    await waitFor(() => expect(row("gpu").textContent).toContain("Could not save this change."), { timeout: 10_000 });
    expect(checkbox("gpu").checked).toBe(true);
  });

  // [field, typed, stored]
  it.each<[string, string, string]>([
    ["nickname", "Mika ", "Mika "],
    ["birthday", "  05-20 ", "05-20"],
    ["anniversary", " 11-02", "11-02"],
    ["customReminderText", " stretch ", " stretch "],
    ["weatherCity", " Tokyo ", "Tokyo"],
  ])("the text field %s stores %j as %j", async (name, typed, stored) => {
    await mount();
    fireEvent.change(field(name), { target: { value: typed } });
    await act(() => shell.settle());
    expect(docApp()[name]).toBe(stored);
    expect(field(name).value).toBe(stored);
    expect(emitted()).toEqual([]);
  });

  it("stores the reminder interval as typed, 0 for an empty field, and brings it into range on leaving", async () => {
    await mount();
    const mins = field("customReminderMins");
    fireEvent.change(mins, { target: { value: "" } });
    await act(() => shell.settle());
    expect(docApp().customReminderMins).toBe(0);
    fireEvent.change(mins, { target: { value: "999" } });
    await act(() => shell.settle());
    expect(docApp().customReminderMins).toBe(999);
    fireEvent.blur(mins);
    await act(() => shell.settle());
    expect(docApp().customReminderMins).toBe(720);
    expect(mins.value).toBe("720");
  });
});

describe("Settings tab action rows", () => {
  const button = (name: string) => row(name).querySelector("button") as HTMLButtonElement;

  it("opens the data folder", async () => {
    shell.state.answers.set("open_folder", () => null);
    await mount();
    fireEvent.click(button("configPath"));
    await act(() => shell.settle());
    expect(shell.callsOf("combine_config_path").some((c) => c.args.config_name === "")).toBe(true);
    expect(shell.callsOf("open_folder").map((c) => c.args.path)).toEqual([shell.path("")]);
  });

  it("quits the client", async () => {
    shell.state.answers.set("quit_app", () => null);
    await mount();
    fireEvent.click(button("exit"));
    await act(() => shell.settle());
    expect(shell.callsOf("quit_app")).toHaveLength(1);
  });

  it.each<[string, Record<string, unknown>, string]>([
    ["signed in and synced", { brisawen_user: { email: "demo@velkamo.test" }, brisawen_last_sync_at: "2026-12-01T08:00:00.000Z" }, "Signed in as demo@velkamo.test · Last sync: "],
    ["signed out", {}, "Not signed in · No successful sync yet"],
  ])("shows the account line when %s", async (_what, session, line) => {
    shell.writeJson("auth.json", session);
    await mount();
    await waitFor(() => expect(row("account").textContent).toContain(line), { timeout: 10_000 });
  });

  // [state, description, button, disabled]
  it.each<[object, string, string, boolean]>([
    [{ state: "idle" }, "Check for a newer Velkamo desktop client.", "Check updates", false],
    [{ state: "checking" }, "Connecting to the update service...", "Checking", true],
    [{ state: "downloading", downloaded: 2621440, total: 10485760 }, "Downloading update: 2.5 / 10.0 MB.", "Check updates", true],
    [{ state: "error", message: "updateNetworkFailed" }, "Could not connect to the update service. Try again later.", "Check updates", false],
  ])("the update row in %j", async (state, description, label, disabled) => {
    useUpdateStore.setState({ updateState: state as never });
    await mount();
    expect(row("update").textContent).toContain(description);
    expect(button("update").textContent).toBe(label);
    expect(button("update").disabled).toBe(disabled);
  });

  it("signs out, tells the overlay to reload and reloads the page, also when not signed in", async () => {
    reloads.count = 0;
    shell.writeJson("auth.json", {});
    await mount();
    fireEvent.click(button("account"));
    await waitFor(() => expect(reloads.count).toBe(1), { timeout: 10_000 });
    expect(emitted()).toEqual([["Change active pet", ""]]);
  });
});

describe("Settings tab selects", () => {
  it("switches the page language at once and keeps it", async () => {
    await mount();
    const input = row("language").querySelector("input") as HTMLInputElement;
    expect(input.value).toBe("English");
    fireEvent.click(input);
    fireEvent.click(await screen.findByRole("option", { name: "日本語 | Japanese", hidden: true }));
    await act(() => shell.settle());
    expect(i18n.language).toBe("ja");
    expect(docApp().language).toBe("ja");
    expect(localStorage.getItem("language")).toBe("ja");
    // The language is not announced to the overlay.
    expect(emitted()).toEqual([]);
  });

  it("changes the personality and tells the overlay", async () => {
    await mount();
    fireEvent.click(row("personality").querySelector("input") as HTMLInputElement);
    fireEvent.click(await screen.findByRole("option", { name: "Lively", hidden: true }));
    await act(() => shell.settle());
    expect(docApp().personality).toBe("lively");
    expect(emitted()).toEqual([["Change personality", "lively"]]);
  });
});

describe("Settings tab companion box", () => {
  const box = () => document.querySelector("[data-testid=companion-box]") as HTMLElement | null;
  const record = (fields: Record<string, unknown>) =>
    shell.writeJson("companion.json", { companion: { firstDay: "2026-01-01", lastDay: "2026-03-01", log: [], ...fields } });
  const chips = () =>
    [...box()!.querySelectorAll("[data-achievement]")].map((c) => [
      c.getAttribute("data-achievement"),
      c.textContent,
      c.getAttribute("title"),
      c.classList.contains("is-achieved"),
    ]);

  // [record ("none": no file), level badge, counts line, bar]
  it.each<[Record<string, unknown> | "none", string, string, number]>([
    ["none", "Bond Lv1", "0 days together · 0 interactions", 0],
    [{ days: 4, interactions: 0 }, "Bond Lv2", "4 days together · 0 interactions", 0],
    [{ days: 0, interactions: 500 }, "Bond Lv4", "0 days together · 500 interactions", 25],
    [{ days: 12, interactions: 37 }, "Bond Lv3", "12 days together · 37 interactions", 3],
    [{ days: 90, interactions: 900 }, "Bond Lv5", "90 days together · 900 interactions", 100],
  ])("shows the level, the days, the interactions and the bar of %j", async (stored, level, counts, pct) => {
    if (stored !== "none") record(stored);
    await mount();
    await waitFor(() => expect(box()).not.toBeNull(), { timeout: 10_000 });
    expect(box()!.querySelector(".vlk-companion-title")!.textContent).toBe("Companion profile");
    expect(screen.getByTestId("companion-level").textContent).toBe(level);
    expect(screen.getByTestId("companion-counts").textContent).toBe(counts);
    expect(box()!.querySelector("[role=progressbar]")!.getAttribute("aria-valuenow")).toBe(String(pct));
    // Above the first row.
    expect(screen.getByTestId("settings-tab").firstElementChild).toBe(box());
  });

  it("lists every achievement in order, the unfinished ones with their progress", async () => {
    record({ days: 7, interactions: 37, counters: { feed: 10, headpat: 3 } });
    await mount();
    await waitFor(() => expect(box()).not.toBeNull(), { timeout: 10_000 });
    expect(box()!.textContent).toContain("Achievements");
    expect(chips()).toEqual([
      ["days7", "One Week Together", "100%", true],
      ["days30", "Monthly Buddy 23%", "23%", false],
      ["days100", "100 Days 7%", "7%", false],
      ["inter100", "100 Interactions 37%", "37%", false],
      ["inter500", "Inseparable 7%", "7%", false],
      ["feed10", "Feeder", "100%", true],
      ["headpat20", "Head Pat Pro 15%", "15%", false],
      ["petting10", "Gentle Hands 0%", "0%", false],
    ]);
  });

  it("names the achievements in the page's language", async () => {
    record({ days: 7, interactions: 0 });
    await i18n.changeLanguage("ja");
    await mount();
    await waitFor(() => expect(box()).not.toBeNull(), { timeout: 10_000 });
    expect(screen.getByTestId("companion-level").textContent).toBe("きずな Lv2");
    expect(chips()[0]).toEqual(["days7", "一緒に一週間", "100%", true]);
  });

  it("has no achievements heading when there are none", async () => {
    companionFaults.noAchievements = true;
    record({ days: 7, interactions: 3 });
    await mount();
    await waitFor(() => expect(box()).not.toBeNull(), { timeout: 10_000 });
    expect(screen.getByTestId("companion-counts").textContent).toBe("7 days together · 3 interactions");
    expect(box()!.textContent).not.toContain("Achievements");
    expect(box()!.querySelectorAll("[data-achievement]")).toHaveLength(0);
  });

  it("is not shown when the record cannot be read, and the rest of the tab is", async () => {
    companionFaults.load = true;
    record({ days: 7, interactions: 3 });
    await mount();
    await act(() => shell.settle());
    expect(box()).toBeNull();
    expect(row("roaming")).not.toBeNull();
  });
});
