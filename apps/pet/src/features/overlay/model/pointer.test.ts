import { describe, expect, it } from "vitest";
import { PointerGestures, type PointerEnv, type Rect } from "./pointer";
import type { BehaviorLike, DraggableController, ScreenRect } from "./types";

const VIEW = { width: 1000, height: 800 };
const SPRITE: ScreenRect = { x: 400, y: 500, width: 200, height: 200, centerX: 500, topY: 500 };

function behavior(overrides: Partial<BehaviorLike> = {}) {
  const calls: string[] = [];
  const rec =
    (name: string) =>
    (...args: unknown[]) => {
      calls.push(args.length ? `${name}(${args.join(",")})` : name);
    };
  const c: BehaviorLike = {
    beginDrag: rec("beginDrag"),
    drag: rec("drag"),
    endDrag: rec("endDrag"),
    setInteractive: rec("setInteractive"),
    setPointer: () => undefined,
    strollTo: rec("strollTo"),
    recallTo: rec("recallTo"),
    goHome: rec("goHome"),
    playAdhoc: (names) => {
      calls.push(`playAdhoc(${names[0]})`);
      return true;
    },
    reactToClick: rec("reactToClick"),
    reactToHeadPat: () => {
      calls.push("reactToHeadPat");
      return true;
    },
    setQuiet: rec("setQuiet"),
    setPaused: rec("setPaused"),
    setPerch: rec("setPerch"),
    setHomeX: rec("setHomeX"),
    ...overrides,
  };
  return { c, calls };
}

function setup(opts: { controller?: DraggableController; home?: number | null; allowed?: boolean; normal?: boolean; menu?: Rect | null } = {}) {
  const clock = { t: 1_000_000 };
  const b = behavior();
  const controller = opts.controller ?? b.c;
  const log: string[] = [];
  const clickThrough: boolean[] = [];
  const state = { menu: opts.menu ?? null, allowed: opts.allowed ?? true, worldX: 0 };
  const env: PointerEnv = {
    now: () => clock.t,
    random: () => 0.2,
    viewport: () => VIEW,
    renderer: () => ({ worldX: state.worldX, getScreenRect: () => SPRITE }),
    controller: () => controller,
    interactionAllowed: () => state.allowed,
    normalAndNotBusy: () => opts.normal ?? true,
    homeX: () => (opts.home === undefined ? null : opts.home),
    panels: () => ({ menu: state.menu, stats: null, chat: null }),
    hideMenu: () => {
      log.push("hideMenu");
      state.menu = null;
    },
    setClickThrough: async (ignore) => {
      clickThrough.push(ignore);
    },
    showBubbleKey: (k) => log.push(`bubble:${k}`),
    recordInteraction: (k) => log.push(`record:${k}`),
    openStatsPanel: () => log.push("stats"),
    refreshAnchors: () => undefined,
  };
  return { g: new PointerGestures(env), clock, calls: b.calls, log, clickThrough, state };
}

describe("hit test and click-through", () => {
  it.each([
    ["on the left border", { x: 400, y: 600 }, false],
    ["on the bottom-right corner", { x: 600, y: 700 }, false],
    ["one pixel outside", { x: 399, y: 600 }, true],
    ["far away", { x: 10, y: 10 }, true],
  ])("cursor %s", async (_name, cursor, ignore) => {
    const s = setup();
    await s.g.tick(cursor);
    expect(s.clickThrough).toEqual([ignore]);
  });

  it("keeps ignoring the mouse over the sprite when interaction is off", async () => {
    const s = setup({ allowed: false });
    await s.g.tick({ x: 500, y: 600 });
    s.g.press({ x: 500, y: 600 });
    expect(s.clickThrough).toEqual([true]);
    expect(s.calls).toEqual([]);
  });

  it("holds the mouse during a drag even with no cursor", async () => {
    const s = setup();
    s.g.press({ x: 500, y: 600 });
    await s.g.tick(null);
    expect(s.clickThrough).toEqual([false]);
  });

  it.each([
    [30, false],
    [50, true],
  ])("a cursor %i px beyond the open menu closes it: %s", async (gap, closes) => {
    const menu = { x: 100, y: 100, width: 188, height: 300 };
    const s = setup({ menu });
    await s.g.tick({ x: 100 + 188 + gap, y: 200 });
    expect(s.log.includes("hideMenu")).toBe(closes);
  });
});

describe("press and release", () => {
  it.each([
    ["4 px is still a click", 4, ["reactToClick"], ["record:click", "stats"]],
    ["5 px is a drag", 5, [], ["record:drag"]],
  ])("%s", async (_n, dist, reactions, log) => {
    const s = setup();
    s.g.press({ x: 500, y: 650 });
    await s.g.tick({ x: 500 + dist, y: 650 });
    s.g.release();
    expect(s.calls.filter((c) => c === "reactToClick")).toEqual(reactions);
    expect(s.log).toEqual(log);
    expect(s.calls[0]).toBe("beginDrag(500,650)");
    expect(s.calls).toContain("endDrag");
  });

  it("two clicks 300 ms apart with a home set: reaction then home", () => {
    const s = setup({ home: 120 });
    s.g.press({ x: 500, y: 650 });
    s.g.release();
    s.clock.t += 300;
    s.g.press({ x: 500, y: 650 });
    s.g.release();
    expect(s.calls.filter((c) => c === "reactToClick" || c === "goHome")).toEqual(["reactToClick", "goHome"]);
    expect(s.log.filter((l) => l === "stats")).toHaveLength(1);
  });

  it("times clicks by their events, not by when a busy page gets to them", () => {
    const s = setup({ home: 120 });
    s.g.press({ x: 500, y: 650 });
    s.g.release(1000);
    // The second release happened 300 ms after the first but reaches the handler a second later.
    s.clock.t = 2300;
    s.g.press({ x: 500, y: 650 });
    s.g.release(1300);
    expect(s.calls.filter((c) => c === "reactToClick" || c === "goHome")).toEqual(["reactToClick", "goHome"]);
    // Clicks that were really 400 ms apart stay two clicks, however quickly they arrive.
    const t = setup({ home: 120 });
    t.g.press({ x: 500, y: 650 });
    t.g.release(1000);
    t.g.press({ x: 500, y: 650 });
    t.g.release(1400);
    expect(t.calls.filter((c) => c === "reactToClick" || c === "goHome")).toEqual(["reactToClick", "reactToClick"]);
  });

  it("two clicks without a home are two reactions", () => {
    const s = setup();
    for (let i = 0; i < 2; i++) {
      s.g.press({ x: 500, y: 650 });
      s.g.release();
      s.clock.t += 300;
    }
    expect(s.calls.filter((c) => c === "reactToClick")).toHaveLength(2);
  });

  it("a press in the top 35 % is a head pat", () => {
    const s = setup();
    s.g.press({ x: 500, y: 500 + 69 });
    s.g.release();
    expect(s.log[0]).toBe("bubble:bubble.headpat.0");
    expect(s.log).toContain("record:headpat");
  });

  it("a legacy pet drags but gets no click reaction", () => {
    const calls: string[] = [];
    const walker: DraggableController = {
      beginDrag: () => calls.push("begin"),
      drag: () => calls.push("drag"),
      endDrag: () => calls.push("end"),
      setInteractive: () => undefined,
    };
    const s = setup({ controller: walker });
    s.g.press({ x: 500, y: 650 });
    s.g.release();
    expect(calls).toEqual(["begin", "end"]);
    expect(s.log).toEqual([]);
  });

  it("a cancelled press ends the drag and is no click", async () => {
    const s = setup();
    s.g.press({ x: 500, y: 650 });
    s.g.cancel();
    await s.g.tick({ x: 10, y: 10 });
    s.g.release();
    expect(s.clickThrough).toEqual([true]);
    expect(s.calls).toEqual(["beginDrag(500,650)", "endDrag"]);
    expect(s.log).toEqual([]);
  });
});

describe("petting", () => {
  async function rub(s: ReturnType<typeof setup>, moves: number) {
    let x = 450;
    for (let i = 0; i < moves; i++) {
      x = i % 2 === 0 ? 550 : 450;
      await s.g.tick({ x, y: 600 });
      s.clock.t += 60;
    }
  }

  it("four reversals within 2 s give one reaction, none again within 20 s", async () => {
    const s = setup();
    await rub(s, 6);
    expect(s.log.filter((l) => l === "record:petting")).toHaveLength(1);
    expect(s.calls).toContain("playAdhoc(comfort)");
    await rub(s, 12);
    expect(s.log.filter((l) => l === "record:petting")).toHaveLength(1);
    s.clock.t += 20_000;
    await rub(s, 6);
    expect(s.log.filter((l) => l === "record:petting")).toHaveLength(2);
  });

  it("in quiet mode the detection is spent without a reaction", async () => {
    const s = setup({ normal: false });
    await rub(s, 6);
    expect(s.log).toEqual([]);
  });
});

describe("stillness stroll", () => {
  it.each([
    ["still 3 minutes, 700 px away: strolls once", 700, 2, ["strollTo(80)"]],
    ["still but 300 px away: no stroll", 300, 2, []],
    ["a 3 px move restarts the period", 700, 3, []],
  ])("%s", async (_n, distance, jiggle, expected) => {
    const s = setup();
    s.state.worldX = 0;
    const cx = VIEW.width / 2 + distance;
    await s.g.tick({ x: cx, y: 100 });
    s.clock.t += 100_000;
    await s.g.tick({ x: cx + jiggle, y: 100 });
    s.clock.t += 80_001;
    await s.g.tick({ x: cx, y: 100 });
    s.clock.t += 60_000;
    await s.g.tick({ x: cx, y: 100 });
    expect(s.calls.filter((c) => c.startsWith("strollTo"))).toEqual(
      expected.map(() => `strollTo(${distance - 120})`),
    );
  });
});
