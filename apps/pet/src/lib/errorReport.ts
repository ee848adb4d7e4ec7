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

/**
 * The report text of a thrown value that is an object: its stack, led by
 * "name: message" when the stack does not hold it (JavaScriptCore's
 * stacks list only the frames); without a stack its message. Nothing for a
 * value that carries neither.
 */
export function thrownText(value: unknown): string | undefined {
  if ((typeof value !== "object" && typeof value !== "function") || value === null) return undefined;
  const { stack, message, name } = value as { stack?: unknown; message?: unknown; name?: unknown };
  const text = nonEmpty(message) ? message : undefined;
  const header = text === undefined ? undefined : nonEmpty(name) ? `${name}: ${text}` : text;
  // The whole "name: message" is looked for: a frame's function name may hold
  // the message's word by chance.
  if (nonEmpty(stack)) return header !== undefined && !stack.includes(header) ? `${header}\n${stack}` : stack;
  return header;
}

export function onWindowError(event: ErrorEvent): void {
  let message = thrownText(event.error);
  if (message === undefined) {
    if (nonEmpty(event.message)) message = event.message;
    else if (event.message !== undefined && event.message !== null) message = String(event.message);
    else message = String(event);
  }
  const source = `${window.location.pathname} ${event.filename ?? ""}:${event.lineno || ""}`;
  reportFrontendError(message, source);
}

export function onUnhandledRejection(event: PromiseRejectionEvent): void {
  const message = thrownText(event.reason) ?? String(event.reason);
  reportFrontendError(message, `${window.location.pathname} unhandledrejection`);
}
