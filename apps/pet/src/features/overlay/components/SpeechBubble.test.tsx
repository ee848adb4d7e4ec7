// The bubble stays whole on the monitor at its edges, its tail over the
// sprite, and a new line of another length is placed by its own width.
import { cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { SpeechBubble } from "./SpeechBubble";

const AREA = { x: 0, y: 0, width: 1920, height: 1080 };

beforeEach(() => {
  // Ten pixels a character and one line, as the test's "font".
  vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockImplementation(function (this: HTMLElement) {
    return 24 + 10 * (this.textContent ?? "").length;
  });
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(35);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const shown = (text: string, x: number) => <SpeechBubble bubble={{ text, x, y: 700, visible: true }} area={AREA} />;
const place = (el: HTMLElement) => ({ left: parseFloat(el.style.left), top: parseFloat(el.style.top), tail: parseFloat(el.style.getPropertyValue("--tail-x")) });

it.each([
  // 184 px wide; the tail keeps 18 px from the rounded corners.
  ["left", 30, { left: 8, top: 665, tail: 22 }],
  ["middle", 960, { left: 960 - 92, top: 665, tail: 92 }],
  ["right", 1900, { left: 1912 - 184, top: 665, tail: 184 - 18 }],
])("at the %s it lies inside with its tail over the anchor", (_, x, want) => {
  const { getByTestId } = render(shown("Hi there! Hello!", x));
  expect(place(getByTestId("speech-bubble"))).toEqual(want);
});

it("a longer line at the right edge moves further in", () => {
  const { getByTestId, rerender } = render(shown("Hi!", 1890));
  expect(place(getByTestId("speech-bubble")).left).toBe(1912 - 54);
  rerender(shown("Gulp gulp — thanks for the water!", 1890));
  const p = place(getByTestId("speech-bubble"));
  expect(p.left).toBe(1912 - 354);
  expect(p.left + p.tail).toBe(1890);
});
