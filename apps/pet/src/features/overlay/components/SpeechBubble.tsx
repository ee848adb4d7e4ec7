import type { BubbleState } from "../model/bubble";

/** The text is rendered as text: lines from the service and the user never become markup. */
export function SpeechBubble({ bubble }: { bubble: BubbleState }) {
  return (
    <div
      className="vlk-bubble"
      data-testid="speech-bubble"
      data-visible={bubble.visible ? "true" : "false"}
      style={{ left: bubble.x, top: bubble.y }}
      aria-live="polite"
    >
      {bubble.text}
    </div>
  );
}
