// Mutable state of one server: the clock, browser sign-in codes, chat counts,
// injected failures and the log of received requests. `reset` returns all of it
// to the start so tests do not leak into each other.
import type { ServerResponse } from 'node:http';
import { DEFAULT_UPDATE_MANIFEST, type Account } from './data.ts';

export const CODE_LIFETIME_MS = 5 * 60 * 1000;
const LOG_LIMIT = 2000;

export const FAILURE_MODES = [
  'unauthorized', // 401 with a JSON message
  'not_found', // 404 with a JSON message
  'server_error_json', // 500 with a JSON message
  'server_error_html', // 500 with an HTML page
  'not_json', // 200 whose body is not JSON
  'not_array', // 200 whose JSON is an object wrapping the normal answer
  'empty_body', // 200 with no bytes
  'html_page', // 200 with a web page (text/html), as a captive portal or a misrouted URL gives
  'random_bytes', // 200 with 4 KiB of random bytes under the route's own content type
  'png_image', // 200 with a PNG picture (image/png)
  'delay', // the normal answer, headers held back for delayMs
  'slow_body', // headers at once, the normal body trickled out over delayMs (API answers and media alike)
  'cut_body', // headers with the full length at once, then half the body, then the connection is dropped
  'reset', // the connection is reset (TCP RST) before any answer
  'hang', // accepted and never answered
] as const;
export type FailureMode = (typeof FAILURE_MODES)[number];

export interface FailureRule {
  path: string; // raw path without the query; a trailing "*" matches a prefix
  method?: string;
  mode: FailureMode;
  delayMs: number;
  times: number; // how many more requests it applies to
}

export interface LoggedRequest {
  at: number;
  method: string;
  url: string;
  headers: Record<string, string | string[] | undefined>;
  body: string | null;
}

interface SignInCode {
  firstSeen: number;
  approvedBy: Account | null;
  collected: boolean;
}

export class State {
  clockOffset = 0;
  codes = new Map<string, SignInCode>();
  chats = new Map<string, number>();
  bubbleTurns = new Map<string, number>();
  failures: FailureRule[] = [];
  requests: LoggedRequest[] = [];
  hung = new Set<ServerResponse>();
  updateManifest: unknown = DEFAULT_UPDATE_MANIFEST;
  releases = new Map<string, { file: string; cutAt?: number }>();
  /** Manifests a test serves in place of a sprite's own (a hostile service), by sprite id. */
  manifestOverrides = new Map<string, unknown>();

  now(): number {
    return Date.now() + this.clockOffset;
  }

  reset(): void {
    this.clockOffset = 0;
    this.codes.clear();
    this.chats.clear();
    this.bubbleTurns.clear();
    this.failures = [];
    this.requests = [];
    this.updateManifest = DEFAULT_UPDATE_MANIFEST;
    this.releases.clear();
    this.manifestOverrides.clear();
    this.releaseHung();
  }

  releaseHung(): void {
    for (const res of this.hung) res.destroy();
    this.hung.clear();
  }

  log(entry: LoggedRequest): void {
    this.requests.push(entry);
    if (this.requests.length > LOG_LIMIT) this.requests.splice(0, this.requests.length - LOG_LIMIT);
  }

  /** The rule that applies to this request, counted as used. */
  takeFailure(method: string, path: string): FailureRule | null {
    const rule = this.failures.find(
      (r) =>
        r.times > 0 &&
        (!r.method || r.method.toUpperCase() === method) &&
        (r.path.endsWith('*') ? path.startsWith(r.path.slice(0, -1)) : r.path === path),
    );
    if (!rule) return null;
    rule.times -= 1;
    return rule;
  }

  // A code exists from the moment either side first mentions it: the browser page or the program's poll.
  private code(code: string): SignInCode {
    let entry = this.codes.get(code);
    if (!entry) {
      entry = { firstSeen: this.now(), approvedBy: null, collected: false };
      this.codes.set(code, entry);
    }
    return entry;
  }

  private expired(entry: SignInCode): boolean {
    return entry.collected || this.now() - entry.firstSeen > CODE_LIFETIME_MS;
  }

  seeCode(code: string): 'pending' | 'approved' | 'expired' {
    const entry = this.code(code);
    if (this.expired(entry)) return 'expired';
    return entry.approvedBy ? 'approved' : 'pending';
  }

  approveCode(code: string, account: Account): boolean {
    const entry = this.code(code);
    if (this.expired(entry)) return false;
    entry.approvedBy = account;
    return true;
  }

  /** One poll: an approved code hands out its session once and is spent. */
  pollCode(code: string): { status: 'pending' | 'expired' } | { status: 'ok'; account: Account } {
    const entry = this.code(code);
    if (this.expired(entry)) return { status: 'expired' };
    if (!entry.approvedBy) return { status: 'pending' };
    entry.collected = true;
    return { status: 'ok', account: entry.approvedBy };
  }

  /** Counts one chat for the account on the stand-in's current UTC day; false when over the allowance. */
  countChat(account: Account): boolean {
    const key = `${account.user.id}:${new Date(this.now()).toISOString().slice(0, 10)}`;
    const used = this.chats.get(key) ?? 0;
    if (used >= account.chatPerDay) return false;
    this.chats.set(key, used + 1);
    return true;
  }
}
