import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Bubble, type BubbleState } from "./bubble";

type Step = { anchor: [number, number] } | { show: string } | { advance: number };

describe("Bubble", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const cases: { name: string; steps: Step[]; published: Partial<BubbleState>[]; last: Partial<BubbleState> }[] = [
    {
      name: "a hidden bubble that follows a walking sprite draws nothing",
      steps: [{ anchor: [100, 50] }, { anchor: [115, 50] }, { anchor: [130, 50] }],
      published: [],
      last: { x: 130, y: 50, visible: false },
    },
    {
      name: "a line shows where the sprite is now, not where the bubble was last drawn",
      steps: [{ anchor: [100, 50] }, { anchor: [300, 60] }, { show: "hi" }],
      published: [{ text: "hi", x: 300, y: 60, visible: true }],
      last: { x: 300, y: 60, visible: true },
    },
    {
      name: "a shown bubble follows the sprite",
      steps: [{ show: "hi" }, { anchor: [10, 20] }, { anchor: [40, 20] }],
      published: [
        { x: 0, y: 0, visible: true },
        { x: 10, y: 20, visible: true },
        { x: 40, y: 20, visible: true },
      ],
      last: { x: 40, y: 20 },
    },
    {
      name: "moves under half a pixel are ignored",
      steps: [{ show: "hi" }, { anchor: [0.3, 0.4] }],
      published: [{ x: 0, y: 0, visible: true }],
      last: { x: 0, y: 0 },
    },
    {
      name: "once its time is up it hides and stops following",
      steps: [{ show: "hi" }, { advance: 5000 }, { anchor: [80, 0] }],
      published: [{ visible: true }, { visible: false, x: 0 }],
      last: { x: 80, visible: false },
    },
  ];

  it.each(cases)("$name", ({ steps, published, last }) => {
    const seen: BubbleState[] = [];
    const bubble = new Bubble((s) => seen.push(s));
    for (const step of steps) {
      if ("anchor" in step) bubble.anchor({ x: step.anchor[0], y: step.anchor[1] });
      else if ("show" in step) bubble.show(step.show);
      else vi.advanceTimersByTime(step.advance);
    }
    expect(seen).toHaveLength(published.length);
    published.forEach((p, i) => expect(seen[i]).toMatchObject(p));
    expect(bubble.state).toMatchObject(last);
  });
});
