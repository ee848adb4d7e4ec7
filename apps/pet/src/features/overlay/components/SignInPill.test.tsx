// The pill brought back from a position saved on a larger monitor lands whole
// inside this one, measured with its own size.
import { cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { PILL_POS_KEY } from "../model/pill";
import { SignInPill } from "./SignInPill";

const PILL = { width: 183, height: 41 };

beforeEach(() => {
  vi.stubGlobal("innerWidth", 1920);
  vi.stubGlobal("innerHeight", 1080);
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const left = parseFloat(this.style.left) || 0;
    const top = parseFloat(this.style.top) || 0;
    return { x: left, y: top, left, top, width: PILL.width, height: PILL.height, right: left + PILL.width, bottom: top + PILL.height, toJSON: () => ({}) };
  });
});

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

it.each([
  [{ x: 5000, y: 5000 }, { left: 1920 - 183 - 4, top: 1080 - 41 - 4 }],
  [{ x: -300, y: 200 }, { left: 4, top: 200 }],
  [{ x: 600, y: 400 }, { left: 600, top: 400 }],
])("a saved position %o is shown at %o", (saved, want) => {
  localStorage.setItem(PILL_POS_KEY, JSON.stringify(saved));
  const { getByTestId } = render(
    <SignInPill signedIn={false} readCursor={() => Promise.resolve(null)} setClickThrough={() => Promise.resolve()} openSettings={() => Promise.resolve()} />,
  );
  const pill = getByTestId("sign-in-pill");
  expect({ left: parseFloat(pill.style.left), top: parseFloat(pill.style.top) }).toEqual(want);
});
