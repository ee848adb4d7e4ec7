import { MAX_RESTARTS } from "./clipWatchdog";
import { clamp01, HUMAN_SFX, PET_SFX, sfxEntry } from "./sfx";
import { SfxPlayer, type AudioLike } from "./sfxPlayer";

class FakeAudio implements AudioLike {
  loop = false;
  src = "";
  currentTime = 0;
  duration = NaN;
  paused = true;
  starts = 0;
  private v = 1;
  refuse = false;
  get volume() {
    return this.v;
  }
  set volume(x: number) {
    // Real media elements throw on values outside 0..1 and on NaN.
    if (!Number.isFinite(x) || x < 0 || x > 1) throw new RangeError(`bad volume ${x}`);
    this.v = x;
  }
  play() {
    this.starts++;
    if (this.refuse) return Promise.reject(new DOMException("no device", "NotAllowedError"));
    this.paused = false;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
  removeAttribute(name: string) {
    if (name === "src") this.src = "";
  }
  load() {}
  onended: ((ev: Event) => unknown) | null = null;
  /** The sound plays to its end. */
  end() {
    this.paused = true;
    this.onended?.(new Event("ended"));
  }
}

function setup(manifest: { subjectKind?: string; sfx?: Record<string, string> }) {
  const made: FakeAudio[] = [];
  const p = new SfxPlayer(() => {
    const a = new FakeAudio();
    made.push(a);
    return a;
  });
  p.configure(manifest);
  return { p, el: () => made[0], made };
}

const SFX = { walk: "https://c/walk.mp3", sleep: "https://c/snore.mp3", drink_water: "https://c/gulp.mp3", jump: "https://c/jump.mp3" };

describe("sound tables", () => {
  it("has the rows for humans and animals", () => {
    expect(Object.keys(HUMAN_SFX)).toEqual(["sleep", "drink_water", "clap", "walk"]);
    expect(Object.keys(PET_SFX)).toEqual(["idle", "lie_down", "sleep", "drink_water", "walk", "jump", "play", "pounce", "zoomies", "scratch", "sniff"]);
  });

  it.each([
    ["pet", "walk", { loop: true, gain: 0.25 }],
    ["human", "walk", { loop: true, gain: 0.22 }],
    ["Pet", "jump", undefined],
    [undefined, "clap", { loop: false, gain: 0.5 }],
    ["pet", "clap", undefined],
    ["pet", "toString", undefined],
  ])("%s %s", (kind, action, entry) => {
    expect(sfxEntry(kind, action)).toEqual(entry);
  });

  it.each([
    [0.5, 0.5], [-1, 0], [2, 1], [NaN, 0], [Infinity, 0], [undefined as unknown as number, 0],
  ])("clamp01(%s) = %s", (v, want) => {
    expect(clamp01(v)).toBe(want);
  });
});

describe("SfxPlayer", () => {
  it.each([
    ["pet", 0.15],
    ["human", 0.132],
  ])("a %s walking at the default volume loops at its gain", (kind, volume) => {
    const { p, el } = setup({ subjectKind: kind, sfx: SFX });
    p.onAction("walk");
    expect(el().volume).toBeCloseTo(volume, 10);
    expect(el().src).toBe(SFX.walk);
    expect(el().paused).toBe(false);
    // The player loops it: the element's own loop could freeze the page when paused (WebKitGTK).
    expect(el().loop).toBe(false);
    el().end();
    expect(el().paused).toBe(false);
    expect(el().starts).toBe(2);
  });

  it.each<[string, (p: SfxPlayer) => void]>([
    ["a one-shot", (p) => p.onAction("jump")],
    ["a loop while the sprite holds still", (p) => (p.onAction("walk"), p.setHeld(true))],
    ["a loop ended by a silent action", (p) => (p.onAction("walk"), p.onAction("celebrate"))],
    ["a loop turned down to 0", (p) => (p.onAction("walk"), p.setVolume(0))],
  ])("does not start %s again when it ends", (_what, act) => {
    const { p, el } = setup({ subjectKind: "pet", sfx: SFX });
    act(p);
    const starts = el().starts;
    el().end();
    expect(el().paused).toBe(true);
    expect(el().starts).toBe(starts);
  });

  it("starts a loop again after a one-shot that followed it ended", () => {
    const { p, el } = setup({ subjectKind: "pet", sfx: SFX });
    p.onAction("walk");
    p.onAction("jump");
    el().end();
    expect(el().paused).toBe(true);
    p.onAction("walk");
    el().end();
    expect([el().src, el().paused, el().loop]).toEqual([SFX.walk, false, false]);
  });

  it("keeps silent for a human's jump even with a URL, ending the previous sound", () => {
    const { p, el } = setup({ subjectKind: "human", sfx: SFX });
    p.onAction("walk");
    p.onAction("jump");
    expect(el().paused).toBe(true);
    expect(el().starts).toBe(1);
  });

  it("never creates an element for a pet without sounds", () => {
    const { p, made } = setup({ subjectKind: "pet" });
    for (const a of ["walk", "idle", "jump"]) p.onAction(a);
    expect(made).toHaveLength(0);
  });

  it("stops at volume 0, does not restart when raised, and plays the next sound at the new level", () => {
    const { p, el } = setup({ subjectKind: "pet", sfx: SFX });
    p.onAction("sleep");
    p.setVolume(0);
    expect(el().paused).toBe(true);
    p.setVolume(0.5);
    expect(el().paused).toBe(true);
    expect(el().starts).toBe(1);
    p.onAction("drink_water");
    expect(el().volume).toBeCloseTo(0.35, 10);
    expect(el().paused).toBe(false);
  });

  it("changes the level of a sound that plays at once", () => {
    const { p, el } = setup({ subjectKind: "pet", sfx: SFX });
    p.onAction("sleep");
    p.setVolume(1);
    expect(el().volume).toBeCloseTo(0.5, 10);
  });

  it("does not restart a loop that goes on, but restarts a one-shot", () => {
    const { p, el } = setup({ subjectKind: "pet", sfx: SFX });
    p.onAction("sleep");
    p.onAction("sleep");
    expect(el().starts).toBe(1);
    p.onAction("drink_water");
    el().currentTime = 0.4;
    p.onAction("drink_water");
    expect(el().starts).toBe(3);
    expect(el().currentTime).toBe(0);
  });

  it.each([NaN, Infinity, -Infinity, "0.5" as unknown as number])("treats a volume of %s as sound off", (v) => {
    const { p, made } = setup({ subjectKind: "pet", sfx: SFX });
    p.setVolume(v);
    p.onAction("walk");
    expect(made).toHaveLength(0);
  });

  it("swallows a refused start (no sound device) and keeps working", async () => {
    const { p, el } = setup({ subjectKind: "pet", sfx: SFX });
    p.onAction("jump");
    el().refuse = true;
    p.onAction("walk");
    await Promise.resolve();
    el().refuse = false;
    p.onAction("jump");
    expect(el().paused).toBe(false);
  });

  it("is silent while the sprite holds still and takes a loop up again when it moves", () => {
    const { p, el } = setup({ subjectKind: "pet", sfx: SFX });
    // [step, what the element then plays, or null when silent]
    const steps: Array<[string, () => void, string | null]> = [
      ["walking", () => p.onAction("walk"), SFX.walk],
      ["held", () => p.setHeld(true), null],
      ["moving again", () => p.setHeld(false), SFX.walk],
      ["held again", () => p.setHeld(true), null],
      ["a one-shot begun while held", () => p.onAction("jump"), null],
      ["a loop begun while held", () => p.onAction("sleep"), null],
      ["moving: the loop", () => p.setHeld(false), SFX.sleep],
      ["a one-shot", () => p.onAction("jump"), SFX.jump],
      ["held mid-one-shot", () => p.setHeld(true), null],
      ["moving: the one-shot is not repeated", () => p.setHeld(false), null],
      ["a silent action while held", () => (p.setHeld(true), p.onAction("walk"), p.onAction("celebrate")), null],
      ["moving after it", () => p.setHeld(false), null],
    ];
    for (const [what, act, playing] of steps) {
      act();
      const a = el();
      expect(a && !a.paused ? a.src : null, what).toBe(playing);
    }
  });

  it("a sound turned down to 0 while held stays off when the sprite moves", () => {
    const { p, el } = setup({ subjectKind: "pet", sfx: SFX });
    p.onAction("walk");
    p.setHeld(true);
    p.setVolume(0);
    p.setHeld(false);
    expect(el().paused).toBe(true);
  });

  it("gives the sound device back whenever nothing is heard", () => {
    const { p, el } = setup({ subjectKind: "pet", sfx: SFX });
    // [step, the element's source afterwards: "" once the pipeline is released]
    const steps: Array<[string, () => void, string]> = [
      ["a loop plays", () => p.onAction("walk"), SFX.walk],
      ["held", () => p.setHeld(true), ""],
      ["moving again", () => p.setHeld(false), SFX.walk],
      ["a silent action", () => p.onAction("celebrate"), ""],
      ["a one-shot plays", () => p.onAction("jump"), SFX.jump],
      ["it ends", () => el().end(), ""],
      ["another one-shot", () => p.onAction("jump"), SFX.jump],
      ["turned down to 0", () => p.setVolume(0), ""],
      ["up again, a loop", () => (p.setVolume(0.5), p.onAction("sleep")), SFX.sleep],
      ["a loop's element never ends by itself, so a stale end changes nothing", () => el().onended?.(new Event("ended")), SFX.sleep],
    ];
    for (const [what, act, src] of steps) {
      act();
      expect(el().src, what).toBe(src);
    }
    expect(el().paused).toBe(false);
  });

  it("drops its element's source at dispose", () => {
    const { p, el } = setup({ subjectKind: "pet", sfx: SFX });
    p.onAction("walk");
    const audio = el();
    p.dispose();
    expect(audio.paused).toBe(true);
    expect(audio.src).toBe("");
  });
});

describe("sounds from addresses that may not be fetched", () => {
  it("are not played, and stop what plays", () => {
    const { p, el, made } = setup({ sfx: { ...SFX, sleep: "asset://localhost/%2Fhome%2Fu%2Fsettings.json", walk: "walk.mp3" } });
    p.onAction("drink_water");
    expect(el().src).toBe("https://c/gulp.mp3");
    p.onAction("sleep");
    p.onAction("walk");
    expect(made.map((a) => a.src)).toEqual([""]);
  });
});

describe("SfxPlayer's check of a looping sound", () => {
  // The walk sound: 1.07 s. The check runs on the clip watchdog's beat, once a second.
  const WALK_S = 1.07;

  function walking() {
    const t = setup({ sfx: SFX });
    t.p.setVolume(0.6);
    t.p.onAction("walk");
    const el = t.el();
    el.duration = WALK_S;
    let now = 0;
    const beat = (position: number, el_ = t.made[t.made.length - 1]) => {
      el_.currentTime = position;
      now += 1000;
      t.p.checkLoop(now);
    };
    return { ...t, beat };
  }

  it("starts a loop that stands at its end, not paused, afresh on a new element", () => {
    const { made, beat } = walking();
    beat(0.4);
    beat(WALK_S);
    expect(made).toHaveLength(1);
    beat(WALK_S);
    expect(made).toHaveLength(2);
    const [stuck, fresh] = made;
    expect(fresh).toMatchObject({ src: SFX.walk, paused: false, currentTime: 0, loop: false });
    expect(fresh.volume).toBeCloseTo(0.6 * 0.22);
    expect(stuck.src).toBe("");
    expect(stuck.onended).toBeNull();
    // The fresh one loops on as before.
    fresh.end();
    expect(fresh.paused).toBe(false);
    expect(fresh.starts).toBe(2);
  });

  it("leaves a loop alone while it advances, each round started again at its end", () => {
    const { made, el, beat } = walking();
    for (let round = 0; round < 10; round++) {
      beat(0.3);
      el().end();
      beat(0.9);
    }
    expect(made).toHaveLength(1);
    expect(el().starts).toBe(11);
  });

  it.each<[string, (t: ReturnType<typeof walking>) => void]>([
    ["paused by the player (held)", (t) => t.p.setHeld(true)],
    ["stopped (an action without a sound)", (t) => t.p.onAction("clap")],
    ["a one-shot", (t) => t.p.onAction("drink_water")],
    ["refused by the element (still paused)", (t) => t.el().pause()],
  ])("does nothing for a sound %s", (_, act) => {
    const t = walking();
    act(t);
    for (const el of t.made) el.duration = WALK_S;
    for (let i = 0; i < 5; i++) t.beat(WALK_S, t.el());
    expect(t.made).toHaveLength(1);
  });

  it("gives up after a bounded number of fresh starts that bring no progress, until the next sound", () => {
    const { p, made, beat } = walking();
    for (let i = 0; i < 60; i++) {
      made[made.length - 1].duration = WALK_S;
      beat(WALK_S);
    }
    const restarts = made.length - 1;
    expect(restarts).toBe(MAX_RESTARTS);
    p.onAction("sleep");
    p.onAction("walk");
    const el = made[made.length - 1];
    el.duration = WALK_S;
    beat(WALK_S, el);
    beat(WALK_S, el);
    beat(WALK_S, el);
    expect(made.length - 1).toBe(restarts + 1);
  });
});
