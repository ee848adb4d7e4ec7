// The companion's calls to the service: bubble lines, weather and chat. Every
// call is bounded by the client's time-out, so a silent service never holds a
// check chain or the chat panel.
import { API_TIMEOUT_MS, apiBase, fetchPetBubble, fetchWithTimeout, postJsonAuth } from "../../account";
import type { WeatherAnswer } from "../model/moments";

export function fetchBubbleLine(spriteId: string, lang: string): Promise<string | undefined> {
  return fetchPetBubble(spriteId, lang);
}

/** A plain request (no token); a body that is not JSON fails. */
export async function fetchWeather(path: string): Promise<WeatherAnswer> {
  const res = await fetchWithTimeout(apiBase + path, { credentials: "omit" }, API_TIMEOUT_MS);
  const body: unknown = await res.json();
  return body && typeof body === "object" ? (body as WeatherAnswer) : {};
}

export interface ChatRequest {
  message: string;
  nickname: string;
  locale: string;
  clientTime: string;
}

export function postChat(body: ChatRequest): Promise<unknown> {
  return postJsonAuth("/sprite/chat", body);
}
