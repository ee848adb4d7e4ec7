// The one client of the companion service that both pages share.
import { paths, resolveApiBase } from "../model/endpoints";
import { getToken } from "./session";

declare global {
  interface Window {
    /** Set by the program only when tests point the pages at a local stand-in. */
    __VELKAMO_SERVICE_BASE__?: string;
  }
}

function configuredBase(): string | undefined {
  const override = typeof window !== "undefined" ? window.__VELKAMO_SERVICE_BASE__ : undefined;
  return typeof override === "string" ? override : import.meta.env.VITE_SPRITE_API_BASE;
}

export const apiBase = resolveApiBase(configuredBase());

export const API_TIMEOUT_MS = 15000;
export const ASSET_TIMEOUT_MS = 60000;

/** A call that reached the service and failed, or an authorised call without a token. */
export class ApiError extends Error {
  readonly status: number;
  constructor(message: string, status: number) {
    super(message);
    this.name = "ApiError";
    this.status = status;
  }
}

export function isApiError(e: unknown): e is ApiError {
  return e instanceof ApiError;
}

/** The time-out covers the request until its headers arrive; reading the body is not limited. */
export async function fetchWithTimeout(url: string, init: RequestInit, ms: number): Promise<Response> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), ms);
  // A caller's own signal still cancels the request.
  const outer = init.signal;
  const forward = () => controller.abort(outer?.reason);
  if (outer?.aborted) forward();
  outer?.addEventListener("abort", forward);
  try {
    return await fetch(url, { ...init, signal: controller.signal });
  } finally {
    clearTimeout(timer);
    outer?.removeEventListener("abort", forward);
  }
}

export async function readErrorMessage(res: Response): Promise<string> {
  try {
    const body: unknown = await res.json();
    if (typeof body === "object" && body !== null) {
      const message = (body as { message?: unknown }).message;
      if (typeof message === "string" && message !== "") return message;
    }
  } catch {
    // not JSON: the status text says it
  }
  return res.statusText;
}

async function jsonOrApiError<T>(res: Response): Promise<T> {
  if (res.status < 200 || res.status > 299) throw new ApiError(await readErrorMessage(res), res.status);
  return (await res.json()) as T;
}

export async function postJson<T = unknown>(path: string, body: unknown): Promise<T> {
  const res = await fetchWithTimeout(
    apiBase + path,
    { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) },
    API_TIMEOUT_MS,
  );
  return jsonOrApiError<T>(res);
}

export async function authHeaders(): Promise<Record<string, string>> {
  const token = await getToken();
  if (!token) throw new ApiError("not authenticated", 401);
  return { Authorization: `Bearer ${token}` };
}

export async function postJsonAuth<T = unknown>(path: string, body: unknown): Promise<T> {
  const headers = { "Content-Type": "application/json", ...(await authHeaders()) };
  const res = await fetchWithTimeout(
    apiBase + path,
    { method: "POST", headers, body: JSON.stringify(body) },
    API_TIMEOUT_MS,
  );
  return jsonOrApiError<T>(res);
}

export async function getJsonAuth<T = unknown>(path: string): Promise<T> {
  const res = await fetchWithTimeout(apiBase + path, { headers: await authHeaders() }, API_TIMEOUT_MS);
  return jsonOrApiError<T>(res);
}

/** A line for the speech bubble (may be absent or empty). */
export async function fetchPetBubble(id: string, locale?: string): Promise<string | undefined> {
  const body = await getJsonAuth<{ text?: unknown }>(paths.petBubble(id, locale));
  return typeof body?.text === "string" ? body.text : undefined;
}

/** A plain request: no token, no time-out, any status; the JSON body or a parse failure. */
export async function getJsonPlain<T = unknown>(path: string): Promise<T> {
  const res = await fetch(apiBase + path);
  return (await res.json()) as T;
}
