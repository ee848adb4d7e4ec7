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

  it("reads missing or wrong-typed fields as their defaults, never NaN", async () => {
    shell.writeJson("companion.json", { companion: { firstDay: "2026-01-01", days: "7", interactions: null, log: "x", counters: { feed: "2" } } });
    await mod.recordInteraction("feed");
    const r = record();
    expect([r.days, r.interactions, r.counters]).toEqual([0, 1, { feed: 1 }]);
    expect(JSON.stringify(r)).not.toContain("NaN");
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
