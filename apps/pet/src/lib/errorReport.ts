import * as commands from "../shell/commands";

export const REPORT_INTERVAL_MS = 8000;
export const REPORT_MAX_CHARS = 2000;

// Only the last message is remembered, so alternating messages all go out.
let lastMessage = "";
let lastSentAt = 0;

/** Cuts by code points so that a surrogate pair is never split in two. */
export function cutToChars(text: string, max: number): string {
  let count = 0;
  let end = 0;
  for (const ch of text) {
    if (count === max) break;
    count++;
    end += ch.length;
  }
  return text.slice(0, end);
}

/** Sends one page error natively, dropping a repeat of the last message within 8000 ms. */
export function reportFrontendError(message: string, source: string): void {
  const now = Date.now();
  const text = String(message);
  if (text === lastMessage && now - lastSentAt < REPORT_INTERVAL_MS) return;
  lastMessage = text;
  lastSentAt = now;
  commands.reportFrontendError(cutToChars(text, REPORT_MAX_CHARS), source).catch(() => undefined);
}

function nonEmpty(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

export function onWindowError(event: ErrorEvent): void {
  const err = event.error as { stack?: unknown } | null | undefined;
  let message: string;
  if (nonEmpty(err?.stack)) message = err.stack;
  else if (nonEmpty(event.message)) message = event.message;
  else if (event.message !== undefined && event.message !== null) message = String(event.message);
  else message = String(event);
  const source = `${window.location.pathname} ${event.filename ?? ""}:${event.lineno || ""}`;
  reportFrontendError(message, source);
}

export function onUnhandledRejection(event: PromiseRejectionEvent): void {
  const reason = event.reason as { stack?: unknown; message?: unknown } | null | undefined;
  let message: string;
  if (nonEmpty(reason?.stack)) message = reason.stack;
  else if (nonEmpty(reason?.message)) message = reason.message;
  else message = String(reason);
  reportFrontendError(message, `${window.location.pathname} unhandledrejection`);
}
