// Lines from the companion service and names the user typed reach the overlay
// as plain text: markup in them is shown, never built.
import { cleanup, render } from "@testing-library/react";
import { SpeechBubble } from "./SpeechBubble";
import { StatusBox } from "./StatusBox";

afterEach(cleanup);

const HOSTILE = `Mia <img src=x onerror="window.__hit=1"><b>hi</b> & "you"`;

describe("texts from outside", () => {
  it.each([
    ["speech bubble", () => <SpeechBubble bubble={{ text: HOSTILE, x: 0, y: 0, visible: true }} area={{ x: 0, y: 0, width: 800, height: 600 }} />],
    ["status box", () => <StatusBox text={HOSTILE} action={{ label: HOSTILE, onClick: () => undefined }} />],
  ])("the %s shows markup as text", (_name, element) => {
    const { container } = render(element());
    expect(container.querySelector("img, b")).toBeNull();
    expect(container.textContent).toContain(HOSTILE);
  });
});
