import { paths } from "../model/endpoints";
import type { PollAnswer } from "../model/browserSignIn";
import { getJsonPlain, postJson } from "./client";
import { saveSession, touchLastSync } from "./session";

export interface LoginResponse {
  accessToken: string;
  user?: Record<string, unknown>;
}

export async function signInWithToken(token: string, user?: unknown): Promise<void> {
  await saveSession(token, user ?? undefined);
  await touchLastSync();
}

export async function signInWithPassword(email: string, password: string): Promise<LoginResponse> {
  const res = await postJson<LoginResponse>(paths.login(), { email, password });
  if (typeof res?.accessToken !== "string" || res.accessToken === "") throw new Error("the service answered without a token");
  await signInWithToken(res.accessToken, res.user);
  return res;
}

/** One poll of a browser sign-in: no token, no time-out, the body whatever the status. */
export function pollDesktopCode(code: string): Promise<PollAnswer> {
  return getJsonPlain<PollAnswer>(paths.desktopPoll(code));
}
