import { useRef } from "react";
import type { BubbleState } from "../model/bubble";
import type { Box } from "../model/placement";
import { usePlacedAbove, type AboveStack } from "./usePlacedAbove";

/**
 * The text is rendered as text: lines from the service and the user never
 * become markup. In a stack it stands on an open stats panel.
 */
export function SpeechBubble({ bubble, area, stack }: { bubble: BubbleState; area: Box; stack?: AboveStack }) {
  const ref = useRef<HTMLDivElement>(null);
  usePlacedAbove(ref, bubble, area, bubble.text, stack && { stack, role: "bubble", shown: bubble.visible });
  return (
    <div ref={ref} className="vlk-bubble" data-testid="speech-bubble" data-visible={bubble.visible ? "true" : "false"} aria-live="polite">
      {bubble.text}
    </div>
  );
}
