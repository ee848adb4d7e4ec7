// The few HTTP pieces every feature that talks to the network shares.

/** Time-out of one media download (headers must arrive within it; the body may take longer). */
export const ASSET_TIMEOUT_MS = 60000;

/** A call that reached the service and failed (or an authorised call without a token). */
export class ApiError extends Error {
  readonly status: number;
  constructor(message: string, status: number) {
    super(message);
    this.name = "ApiError";
    this.status = status;
  }
}

/**
 * fetch with a limit on the time until the response's status and headers arrive.
 * Reading the body afterwards is not limited: a slow but steady download is not cut.
 */
export async function fetchWithTimeout(url: string, init: RequestInit = {}, timeoutMs: number): Promise<Response> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(new DOMException("request timed out", "AbortError")), timeoutMs);
  const outer = init.signal;
  const onOuterAbort = () => controller.abort(outer?.reason);
  if (outer) {
    if (outer.aborted) controller.abort(outer.reason);
    else outer.addEventListener("abort", onOuterAbort, { once: true });
  }
  try {
    return await fetch(url, { ...init, signal: controller.signal });
  } finally {
    clearTimeout(timer);
    outer?.removeEventListener("abort", onOuterAbort);
  }
}
