// The bubble a click shows and the stats panel the same click opens: the
// bubble stands on the panel, whichever of the two comes first, and goes back
// over the sprite when the panel closes.
import { cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BubbleState } from "../model/bubble";
import { BUBBLE_OVER_PANEL_GAP } from "../model/placement";
import { SpeechBubble } from "./SpeechBubble";
import { StatsPanelFrame } from "./StatsPanelFrame";
import { AboveStack } from "./usePlacedAbove";

const AREA = { x: 0, y: 0, width: 1920, height: 1040 };
const BUBBLE = { width: 184, height: 35 };
const PANEL = { width: 258, height: 212 };

beforeEach(() => {
  const sizeOf = (el: HTMLElement) => (el.classList.contains("vlk-stats-panel") ? PANEL : BUBBLE);
  vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockImplementation(function (this: HTMLElement) {
    return sizeOf(this).width;
  });
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return sizeOf(this).height;
  });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** The page's two elements over a sprite whose top is at `top`, as the overlay anchors them. */
function Screen({ stack, top, bubble, panel }: { stack: AboveStack; top: number; bubble: boolean; panel: boolean }) {
  const b: BubbleState = { text: "Hehe, wanna play?", x: 960, y: top - 6, visible: bubble };
  return (
    <>
      <SpeechBubble bubble={b} area={AREA} stack={stack} />
      {panel && <StatsPanelFrame anchor={{ x: 960, y: top - 14 }} area={AREA} stack={stack} onHold={() => {}} onRelease={() => {}} />}
    </>
  );
}

const boxOf = (el: HTMLElement, size: { width: number; height: number }) => ({
  x: parseFloat(el.style.left),
  y: parseFloat(el.style.top),
  tail: parseFloat(el.style.getPropertyValue("--tail-x")),
  ...size,
});

function boxes(getByTestId: (id: string) => HTMLElement) {
  return { bubble: boxOf(getByTestId("speech-bubble"), BUBBLE), panel: boxOf(getByTestId("stats-panel"), PANEL) };
}

function expectStacked({ bubble, panel }: ReturnType<typeof boxes>) {
  expect(bubble.y + bubble.height + BUBBLE_OVER_PANEL_GAP).toBeLessThanOrEqual(panel.y);
  expect(bubble.y).toBeGreaterThanOrEqual(AREA.y);
  expect(bubble.x + bubble.tail).toBe(960);
  expect(panel.x + panel.tail).toBe(960);
}

describe("the bubble over the open stats panel", () => {
  it.each([
    ["both at once (a click)", [{ bubble: true, panel: true }]],
    ["the panel after the bubble", [{ bubble: true, panel: false }, { bubble: true, panel: true }]],
    ["the bubble after the panel", [{ bubble: false, panel: true }, { bubble: true, panel: true }]],
  ])("%s", (_, steps) => {
    const stack = new AboveStack();
    const { getByTestId, rerender } = render(<Screen stack={stack} top={800} {...steps[0]} />);
    for (const step of steps.slice(1)) rerender(<Screen stack={stack} top={800} {...step} />);
    const placed = boxes(getByTestId);
    expectStacked(placed);
    // The panel stands where it would alone: 14 px over the sprite.
    expect(placed.panel.y).toBe(800 - 14 - PANEL.height);

    // The sprite walks on: both follow.
    rerender(<Screen stack={stack} top={790} bubble panel />);
    expectStacked(boxes(getByTestId));
    expect(boxes(getByTestId).panel.y).toBe(790 - 14 - PANEL.height);

    // The panel closes: the bubble is back over the sprite's head.
    rerender(<Screen stack={stack} top={790} bubble panel={false} />);
    expect(parseFloat(getByTestId("speech-bubble").style.top)).toBe(790 - 6 - BUBBLE.height);
  });

  it("high on the screen the panel makes room under the shown bubble, and takes it back when the bubble hides", () => {
    const stack = new AboveStack();
    const { getByTestId, rerender } = render(<Screen stack={stack} top={150} bubble panel />);
    expectStacked(boxes(getByTestId));
    rerender(<Screen stack={stack} top={150} bubble={false} panel />);
    expect(boxes(getByTestId).panel.y).toBe(8);
  });
});
