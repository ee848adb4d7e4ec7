// @vitest-environment node
import { describe, expect, it } from "vitest";
import { createFakeEnv, makeManifest } from "./testing";
import { TriggerEngine } from "./triggers";

const ALL = {
  tap: { triggers: ["click"], durationMs: 1000 },
  worried: { triggers: ["memory_high"] },
  drink: { triggers: ["water_reminder"], durationMs: 2500 },
  bored: { triggers: ["idle_long"] },
  sleepy: { triggers: ["night"] },
  hello: { triggers: ["morning"] },
  lunch: { triggers: ["noon"] },
};

function setup(actions: Parameters<typeof makeManifest>[0] = ALL, opts: { wall?: string; memory?: number } = {}) {
  const env = createFakeEnv({ wallAtZero: opts.wall ?? "12:00", memory: () => opts.memory ?? 40 });
  const engine = new TriggerEngine(makeManifest(actions), env);
  return { env, engine, t0: env.time };
}

describe("trigger index", () => {
  it("lists actions per trigger in manifest order, keys by first appearance, including clipless actions", () => {
    const { engine } = setup({
      a: { triggers: ["night", "click"] },
      b: { triggers: ["click"], alpha: false },
      c: { triggers: ["morning", "night"] },
    });
    expect([...engine.index.keys()]).toEqual(["night", "click", "morning"]);
    expect(engine.index.get("night")).toEqual(["a", "c"]);
    expect(engine.index.get("click")).toEqual(["a", "b"]);
  });

  it("treats names like constructor and __proto__ as ordinary names", () => {
    // As the manifest arrives from the service: "__proto__" is an own key.
    const manifest = JSON.parse(
      '{"actions": {"__proto__": {"alpha": "a.webm", "triggers": ["click"], "durationMs": 1234},' +
        ' "constructor": {"alpha": "c.webm", "triggers": ["toString"]}}}',
    );
    const env = createFakeEnv();
    const t0 = env.time;
    const engine = new TriggerEngine(manifest, env);
    expect([...engine.index.keys()]).toEqual(["click", "toString"]);
    env.jump(1000);
    expect(engine.fireClick(t0 + 1000)).toEqual({ trigger: "click", action: "__proto__", durationMs: 1234 });
    env.jump(10_000_000);
    expect(engine.evaluate(env.time, 10_000_000)).toBeNull();
    expect(engine.actionFor("valueOf")).toBeNull();
    expect(engine.durationOf("hasOwnProperty")).toBe(3000);
  });

  it("gives null for every question when no action carries triggers", () => {
    const { engine, env } = setup(["idle", "walk"]);
    env.jump(100_000_000);
    expect(engine.evaluate(env.time, 100_000_000)).toBeNull();
    expect(engine.fireClick(env.time)).toBeNull();
  });

  it.each([
    [0, "a"],
    [7, "b"],
    [8, "c"],
    [59, "c"],
  ])("rotates a trigger's actions with the minute (minute %i -> %s)", (minute, expected) => {
    const { engine, env } = setup({ a: { triggers: ["click"] }, b: { triggers: ["click"] }, c: { triggers: ["click"] } });
    env.setWall(`10:${String(minute).padStart(2, "0")}`);
    expect(engine.actionFor("click")).toBe(expected);
  });

  it("takes an action's duration from the manifest, 3000 ms without one", () => {
    const { engine } = setup();
    expect(engine.durationOf("drink")).toBe(2500);
    expect(engine.durationOf("sleepy")).toBe(3000);
  });
});

describe("clicks", () => {
  it.each([
    [500, false],
    [799, false],
    [800, true],
  ])("a click %i ms after start-up reacts: %s", (after, reacts) => {
    const { engine, t0 } = setup();
    const r = engine.fireClick(t0 + after);
    expect(r !== null).toBe(reacts);
    if (r) expect(r).toEqual({ trigger: "click", action: "tap", durationMs: 1000 });
  });

  it("keeps 800 ms between clicks", () => {
    const { engine, t0 } = setup();
    expect(engine.fireClick(t0 + 1000)).not.toBeNull();
    expect(engine.fireClick(t0 + 1500)).toBeNull();
    expect(engine.fireClick(t0 + 1900)).not.toBeNull();
  });

  it("is not held back by other triggers' cooldowns", async () => {
    const { engine, env, t0 } = setup({ ...ALL }, { memory: 95 });
    await env.settle();
    env.jump(100_000);
    expect(engine.evaluate(t0 + 100_000, 0)?.trigger).toBe("memory_high");
    expect(engine.fireClick(t0 + 100_000)?.trigger).toBe("click");
  });
});

describe("evaluation", () => {
  it.each([
    ["memory_high", 90_000],
    ["idle_long", 90_000],
    ["night", 90_000],
    ["morning", 90_000],
    ["noon", 90_000],
    ["water_reminder", 3_600_000],
  ])("%s may first fire %i ms after start-up", async (trigger, first) => {
    const wall = trigger === "night" ? "23:00" : trigger === "morning" ? "07:00" : "12:00";
    const actions = Object.fromEntries(Object.entries(ALL).filter(([, a]) => a.triggers[0] === trigger));
    const { engine, env, t0 } = setup(actions, { wall, memory: 90 });
    await env.settle();
    expect(engine.evaluate(t0 + first - 1, 10_000_000)).toBeNull();
    expect(engine.evaluate(t0 + first, 10_000_000)?.trigger).toBe(trigger);
  });

  it("never fires idle, click or a trigger the table does not know", () => {
    const { engine, env, t0 } = setup({ a: { triggers: ["idle"] }, b: { triggers: ["click"] }, c: { triggers: ["dance"] } });
    env.jump(100_000_000);
    expect(engine.evaluate(t0 + 100_000_000, 100_000_000)).toBeNull();
  });

  it.each([
    ["05:59", "night"],
    ["06:00", "morning"],
    ["10:59", "morning"],
    ["11:00", "noon"],
    ["13:59", "noon"],
    ["14:00", null],
    ["21:59", null],
    ["22:00", "night"],
  ])("at %s the time-of-day trigger is %s", (wall, expected) => {
    const { engine, env, t0 } = setup({ sleepy: { triggers: ["night"] }, hello: { triggers: ["morning"] }, lunch: { triggers: ["noon"] } });
    env.setWall(wall);
    expect(engine.evaluate(t0 + 100_000, 0)?.trigger ?? null).toBe(expected);
  });

  it("greets the night at 22:00 and again at 02:00, not in between", () => {
    const { engine, env, t0 } = setup({ sleepy: { triggers: ["night"] } }, { wall: "21:58" });
    env.jump(120_000); // 22:00
    expect(engine.evaluate(env.time, 0)?.trigger).toBe("night");
    env.jump(4 * 3_600_000 - 60_000); // 01:59
    expect(engine.evaluate(env.time, 0)).toBeNull();
    env.jump(60_000); // 02:00
    expect(engine.evaluate(env.time, 0)?.trigger).toBe("night");
    expect(env.time - t0).toBe(120_000 + 4 * 3_600_000);
  });

  it.each([
    [85, true],
    [84.9, false],
  ])("memory at %f percent fires memory_high: %s", async (memory, fires) => {
    const { engine, env, t0 } = setup({ worried: { triggers: ["memory_high"] } }, { memory });
    await env.settle();
    expect(engine.evaluate(t0 + 90_000, 0)?.trigger ?? null).toBe(fires ? "memory_high" : null);
  });

  it("lets memory win over a due water reminder, which fires on the next evaluation", async () => {
    const { engine, env, t0 } = setup({ drink: { triggers: ["water_reminder"] }, worried: { triggers: ["memory_high"] } }, { memory: 90 });
    await env.settle();
    const t = t0 + 3_600_000;
    expect(engine.evaluate(t, 0)?.trigger).toBe("memory_high");
    expect(engine.evaluate(t + 16, 0)?.trigger).toBe("water_reminder");
    expect(engine.evaluate(t + 32, 0)).toBeNull();
  });

  it("fires idle_long every 15 minutes while the user stays away", () => {
    const { engine, t0 } = setup({ bored: { triggers: ["idle_long"] } });
    const fired: number[] = [];
    for (let t = t0; t <= t0 + 3_600_000; t += 1000) if (engine.evaluate(t, t - t0)) fired.push(t - t0);
    expect(fired).toEqual([900_000, 1_800_000, 2_700_000, 3_600_000]);
  });

  it("never reminds of water in the first hour", () => {
    const { engine, t0 } = setup({ drink: { triggers: ["water_reminder"], durationMs: 2500 } });
    for (let t = t0; t < t0 + 3_600_000; t += 5000) expect(engine.evaluate(t, 0)).toBeNull();
    expect(engine.evaluate(t0 + 3_600_000, 0)).toEqual({ trigger: "water_reminder", action: "drink", durationMs: 2500 });
  });
});

describe("memory poll", () => {
  it("polls at once and then 10 s after each poll, keeping the last good value", async () => {
    const answers: unknown[] = [42, "oops", Infinity, null, 77];
    const env = createFakeEnv({
      memory: () => {
        const a = answers.shift();
        if (a === null) throw new Error("command failed");
        return a;
      },
    });
    const engine = new TriggerEngine(makeManifest(["idle"]), env);
    const seen: number[] = [];
    await env.settle();
    seen.push(engine.getMemUsedPercent());
    for (let i = 0; i < 4; i++) {
      await env.advance(9_999, 9_999);
      expect(env.memoryCalls).toBe(i + 1);
      await env.advance(1, 1);
      seen.push(engine.getMemUsedPercent());
    }
    expect(seen).toEqual([42, 42, 42, 42, 77]);
  });

  it("starts at 0 and stops polling on dispose, still storing an answer already on its way", async () => {
    let release: (v: unknown) => void = () => undefined;
    const env = createFakeEnv();
    env.signals.memoryUsage = () => {
      env.memoryCalls++;
      return new Promise((r) => (release = r));
    };
    const engine = new TriggerEngine(makeManifest(["idle"]), env);
    expect(engine.getMemUsedPercent()).toBe(0);
    engine.dispose();
    release(63);
    await env.settle();
    expect(engine.getMemUsedPercent()).toBe(63);
    await env.advance(60_000, 1000);
    expect(env.memoryCalls).toBe(1);
  });
});
