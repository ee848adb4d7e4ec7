import { error, info } from "../shell/log";

// A record that cannot be written is not worth a page error of its own.
export function logError(message: string): Promise<void> {
  return error(message).catch(() => undefined);
}

export function logInfo(message: string): Promise<void> {
  return info(message).catch(() => undefined);
}
