import { useRef } from "react";
import type { BubbleState } from "../model/bubble";
import type { Box } from "../model/placement";
import { usePlacedAbove } from "./usePlacedAbove";

/** The text is rendered as text: lines from the service and the user never become markup. */
export function SpeechBubble({ bubble, area }: { bubble: BubbleState; area: Box }) {
  const ref = useRef<HTMLDivElement>(null);
  usePlacedAbove(ref, bubble, area, bubble.text);
  return (
    <div ref={ref} className="vlk-bubble" data-testid="speech-bubble" data-visible={bubble.visible ? "true" : "false"} aria-live="polite">
      {bubble.text}
    </div>
  );
}
