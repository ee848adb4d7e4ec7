// Which media addresses from the companion service the pages may fetch. The
// page itself can read its own bundle (velkamo:) and, through the asset
// scheme, the user's files; a manifest naming those, or a relative address
// that resolves against the page, would have them stored as a sprite's media.

/** Loopback hosts: plain http is fetched only from this computer (the local stand-in). */
const LOOPBACK_HOST = /^(localhost|127\.\d{1,3}\.\d{1,3}\.\d{1,3}|\[::1\])$/i;

/**
 * Why a media address is refused, or null when it may be fetched: an absolute
 * https address, or plain http to a loopback host. The reason names the scheme
 * or host only, never the path or query (they may carry a signature).
 */
export function mediaUrlProblem(url: unknown): string | null {
  if (typeof url !== "string" || url === "") return "refused media address: none given";
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return "refused media address: not an absolute https address";
  }
  if (parsed.protocol === "https:") return null;
  if (parsed.protocol === "http:") {
    return LOOPBACK_HOST.test(parsed.hostname) ? null : `refused media address: plain http to ${parsed.hostname} (only https)`;
  }
  return `refused media address: the scheme "${parsed.protocol}" is not fetched (only https)`;
}

export const isFetchableMediaUrl = (url: unknown): url is string => mediaUrlProblem(url) === null;

/** The entries of a name -> address map whose addresses may be fetched, in their order. */
export function fetchableEntries(map: Record<string, string> | null | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, url] of Object.entries(map ?? {})) if (isFetchableMediaUrl(url)) out[key] = url;
  return out;
}
