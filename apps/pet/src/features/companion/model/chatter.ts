// Idle chatter: a line now and then, never while the sprite is quiet or busy.

import { chatterDelay } from "./lines";
import { startChain, type Stop, type Timers } from "./schedule";
import { canAct, type Gate } from "./moments";

export const CHATTER_SHOW_MS = 5000;

export interface ChatterPorts {
  timers: Timers;
  random: () => number;
  gate: () => Gate;
  /** The next line, nickname included. */
  line: () => Promise<string>;
  show: (text: string) => void;
  hide: () => void;
}

export function startChatter(p: ChatterPorts): Stop {
  let hideHandle: unknown = null;
  let stopped = false;
  const stopChain = startChain(p.timers, chatterDelay(p.random), () => chatterDelay(p.random), async () => {
    if (!canAct(p.gate())) return;
    const text = await p.line();
    // the gate is asked again: the sprite may have gone quiet while the line was fetched
    if (stopped || !canAct(p.gate())) return;
    if (hideHandle !== null) p.timers.clearTimeout(hideHandle);
    p.show(text);
    hideHandle = p.timers.setTimeout(() => {
      hideHandle = null;
      p.hide();
    }, CHATTER_SHOW_MS);
  });
  return () => {
    stopped = true;
    stopChain();
    if (hideHandle !== null) p.timers.clearTimeout(hideHandle);
    hideHandle = null;
  };
}
