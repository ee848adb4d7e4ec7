import { DEFAULT_SERVICE_ORIGIN } from "../model/endpoints";

/**
 * The web sign-in site: the service's own origin unless the build names
 * another; a local stand-in set by the program for tests serves it too.
 */
export function signInSiteOrigin(): string {
  const override = typeof window !== "undefined" ? window.__VELKAMO_SERVICE_BASE__ : undefined;
  if (typeof override === "string") {
    try {
      return new URL(override).origin;
    } catch {
      // not an absolute address: fall through
    }
  }
  const built: unknown = import.meta.env.VITE_SIGNIN_SITE_ORIGIN;
  return typeof built === "string" && built !== "" ? built.replace(/\/$/, "") : DEFAULT_SERVICE_ORIGIN;
}

/**
 * The service's web address for people (a build setting), or the empty text
 * when the build names none. Only an http(s) address is offered.
 */
export function serviceWebsite(built: unknown = import.meta.env.VITE_SERVICE_WEBSITE): string {
  if (typeof built !== "string" || built.trim() === "") return "";
  try {
    const url = new URL(built.trim());
    return url.protocol === "https:" || url.protocol === "http:" ? url.href : "";
  } catch {
    return "";
  }
}
