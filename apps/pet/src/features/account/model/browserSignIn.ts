// One browser sign-in attempt: polls the service for its code until the answer
// is "ok", the user cancels, or five minutes pass. Time and timers come in.

export const POLL_INTERVAL_MS = 2000;
export const ATTEMPT_LIMIT_MS = 300_000;

export interface PollAnswer {
  status?: unknown;
  accessToken?: unknown;
  user?: unknown;
}

export interface Clock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface AttemptDeps {
  clock: Clock;
  /** The service's answer for the code; any failure counts as "not yet". */
  poll(code: string): Promise<PollAnswer>;
  /** Saves the session; a failure counts as "not yet". */
  complete(token: string, user: unknown): Promise<void>;
  onSuccess(): void;
  onTimeout(): void;
}

export class BrowserSignInAttempt {
  private stopped = false;
  private timer: unknown = null;
  private readonly startedAt: number;

  constructor(
    readonly code: string,
    private readonly deps: AttemptDeps,
  ) {
    this.startedAt = deps.clock.now();
    this.arm();
  }

  get active(): boolean {
    return !this.stopped;
  }

  /** Cancels: no further poll, and an answer still on its way saves nothing. */
  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.deps.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private arm() {
    this.timer = this.deps.clock.setTimeout(() => {
      this.timer = null;
      void this.pollOnce();
    }, POLL_INTERVAL_MS);
  }

  private async pollOnce(): Promise<void> {
    if (this.stopped) return;
    if (this.deps.clock.now() - this.startedAt > ATTEMPT_LIMIT_MS) {
      this.stopped = true;
      this.deps.onTimeout();
      return;
    }
    try {
      const answer = await this.deps.poll(this.code);
      if (this.stopped) return;
      if (answer?.status === "ok" && typeof answer.accessToken === "string" && answer.accessToken !== "") {
        await this.deps.complete(answer.accessToken, answer.user);
        if (this.stopped) return;
        this.stopped = true;
        this.deps.onSuccess();
        return;
      }
    } catch {
      // no connection, not JSON, or the save failed: try again
    }
    if (!this.stopped) this.arm();
  }
}
