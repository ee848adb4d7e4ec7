// @vitest-environment node
import { fakeShell as shell } from "../../../test/fakeShell";

vi.mock("../../../shell/core", async () => (await import("../../../test/fakeShell")).fakeCoreModule());

type Mod = typeof import("./companionStore");
let mod: Mod;

beforeEach(async () => {
  shell.reset();
  vi.resetModules();
  mod = await import("./companionStore");
});
afterEach(() => shell.settle());

const record = () => shell.readJson("companion.json").companion as Record<string, unknown>;

describe("the companion record on disk", () => {
  it("counts every interaction of an overlapping burst", async () => {
    const events = ["click", "drag", "feed", "headpat", "click", "petting", "feed", "chat"] as const;
    await Promise.all([mod.recordDailyOpen(), ...events.map((e) => mod.recordInteraction(e)), ...events.map((e) => mod.recordInteraction(e))]);
    const r = record();
    expect(r.interactions).toBe(16);
    expect(r.todayCount).toBe(16);
    expect(r.days).toBe(1);
    expect(r.counters).toEqual({ click: 4, drag: 2, feed: 4, headpat: 2, petting: 2, chat: 2 });
    expect((r.log as unknown[]).length).toBe(17);
  });

  it("counts the day once and writes nothing on the second ready", async () => {
    const first = await mod.recordDailyOpen();
    const saves = shell.callsOf("plugin:store|save").length;
    const second = await mod.recordDailyOpen();
    expect([first.firstOpenToday, first.data.days, second.firstOpenToday, second.data.days]).toEqual([true, 1, false, 1]);
    expect(shell.callsOf("plugin:store|save").length).toBe(saves);
  });

  it("falls back to the default record, and goes on, when the store fails", async () => {
    shell.state.failing.add("plugin:store|load");
    const stats = await mod.loadCompanionStats();
    expect([stats.days, stats.interactions, stats.log]).toEqual([0, 0, []]);
    await expect(mod.recordInteraction("click")).resolves.toBeUndefined();
    shell.state.failing.clear();
    await mod.recordInteraction("click");
    expect(record().interactions).toBe(1);
  });

  it("leaves the stored record as it was when it cannot be read", async () => {
    shell.writeJson("companion.json", { companion: { firstDay: "2026-01-01", days: 40, lastDay: "2026-02-09", interactions: 300, log: [] } });
    await mod.loadCompanionStats(); // the store is open
    shell.state.failing.add("plugin:store|get");
    await mod.recordInteraction("click");
    await expect(mod.recordDailyOpen()).rejects.toBeDefined();
    shell.state.failing.clear();
    expect([record().days, record().interactions]).toEqual([40, 300]);
  });
});

describe("a companion record that cannot be used as it is", () => {
  const FILE = shell.path("companion.json");
  const copies = () => [...shell.files.keys()].filter((k) => k.startsWith(FILE + ".unreadable-")).sort();
  const stored = (text: string) => shell.files.set(FILE, text);
  const good = { firstDay: "2026-01-01", days: 40, lastDay: "2026-02-09", interactions: 300, log: [] };

  // [case, the file's bytes, what the next record keeps of it]
  it.each<[string, string, { days: number; interactions?: number; firstDay?: string }]>([
    ["cut short", '{\n  "companion": {\n    "firstDay": "2026-01-01",\n    "days": 4', { days: 0 }],
    ["empty", "", { days: 0 }],
    ["null", "null", { days: 0 }],
    ["a list", "[1, 2]", { days: 0 }],
    ["with a byte-order mark and no JSON", "\xEF\xBB\xBFcompanion", { days: 0 }],
    ["a record of the wrong type", '{"companion": "forty days"}', { days: 0 }],
    ["a record without its first day", '{"companion": {"days": 40, "interactions": 300, "log": []}}', { days: 0 }],
    [
      "a record with fields of the wrong types",
      JSON.stringify({ companion: { firstDay: "2026-01-01", days: "7", interactions: null, log: "x", counters: { feed: "2" } } }),
      { days: 0, firstDay: "2026-01-01" },
    ],
    [
      "a record with a negative count",
      JSON.stringify({ companion: { ...good, days: -3 } }),
      { days: 0, interactions: 300, firstDay: "2026-01-01" },
    ],
  ])("%s: the next interaction is counted in a new record and the old bytes are kept beside it", async (_, text, keeps) => {
    stored(text);
    await mod.recordInteraction("feed");
    const r = record();
    expect([r.interactions, r.todayCount, r.counters, r.days]).toEqual([(keeps.interactions ?? 0) + 1, 1, { feed: 1 }, keeps.days]);
    if (keeps.firstDay) expect(r.firstDay).toBe(keeps.firstDay);
    expect(JSON.stringify(r)).not.toContain("NaN");
    const [copy, ...more] = copies();
    expect(more).toEqual([]);
    expect(copy).toMatch(/companion\.json\.unreadable-\d{4}-\d{2}-\d{2}-\d{6}$/);
    expect(shell.files.get(copy)).toBe(text);
    expect(shell.logs("info").some((l) => l.includes("kept as companion.json.unreadable-"))).toBe(true);
    // The new record is used from then on: no second copy, every interaction counted.
    await mod.recordInteraction("click");
    expect(record().interactions).toBe((keeps.interactions ?? 0) + 2);
    expect(copies()).toEqual([copy]);
  });

  it("counts the day again after an unreadable file", async () => {
    stored('{"companion": {"firstDay": "2026-01-01", "days": 9, "lastDay": "20');
    const { data, firstOpenToday } = await mod.recordDailyOpen();
    expect([firstOpenToday, data.days, record().days, record().lastDay]).toEqual([true, 1, 1, data.lastDay]);
    expect(copies()).toHaveLength(1);
    expect((await mod.recordDailyOpen()).firstOpenToday).toBe(false);
  });

  it("copies nothing for a record that is whole, nor when only a day already counted is read", async () => {
    shell.writeJson("companion.json", { companion: good });
    await mod.recordInteraction("click");
    expect(record().interactions).toBe(301);
    const today = new Date();
    const day = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, "0")}-${String(today.getDate()).padStart(2, "0")}`;
    shell.writeJson("companion.json", { companion: { ...good, days: "40", lastDay: day } });
    expect((await mod.recordDailyOpen()).firstOpenToday).toBe(false);
    expect(copies()).toEqual([]);
  });

  it("keeps two findings of one second apart", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      vi.setSystemTime(new Date(2026, 2, 5, 7, 8, 9));
      stored("");
      await mod.recordInteraction("click");
      // The next run finds its file broken again within the same second.
      stored("null");
      vi.resetModules();
      mod = await import("./companionStore");
      await mod.recordInteraction("click");
    } finally {
      vi.useRealTimers();
    }
    expect(copies().map((c) => [c.slice(FILE.length), shell.files.get(c)])).toEqual([
      [".unreadable-2026-03-05-070809", ""],
      [".unreadable-2026-03-05-070809-2", "null"],
    ]);
    expect(record().interactions).toBe(1);
  });

  it.each<[string, string]>([
    ["fields of the wrong types", JSON.stringify({ companion: { ...good, days: "40" } })],
    ["an unreadable file", "{"],
  ])("writes nothing when the copy of %s cannot be kept", async (_, text) => {
    stored(text);
    shell.state.failing.add("plugin:fs|write_file");
    await mod.recordInteraction("click");
    await expect(mod.recordDailyOpen()).rejects.toBeDefined();
    expect([shell.files.get(FILE), copies()]).toEqual([text, []]);
  });

  it("takes the store's word that it cannot parse a file the page would read", async () => {
    // A lone surrogate: the page's parser takes it, the native one does not.
    const text = '{"companion": {"firstDay": "\\ud800", "days": 3, "lastDay": "", "interactions": 0, "log": []}}';
    stored(text);
    let refusals = 1;
    shell.state.answers.set("plugin:store|load", () => {
      if (refusals-- > 0) throw `cannot parse ${FILE}: not JSON`;
      shell.state.answers.delete("plugin:store|load");
      return shell.invoke("plugin:store|load", { path: FILE });
    });
    await mod.recordInteraction("click");
    expect(copies().map((c) => shell.files.get(c))).toEqual([text]);
    expect(record().interactions).toBe(1);
  });

  it("leaves a whole file alone when the store fails for another reason", async () => {
    shell.writeJson("companion.json", { companion: good });
    const whole = shell.files.get(FILE);
    shell.state.failing.add("plugin:store|load");
    await mod.recordInteraction("click");
    await expect(mod.recordDailyOpen()).rejects.toBeDefined();
    expect([shell.files.get(FILE), copies()]).toEqual([whole, []]);
  });
});
