import { configure } from "@testing-library/dom";

// On a busy or 2-core machine React renders and the UI kit's first imports take
// far longer than the library's 1 s default for waitFor and findBy*.
configure({ asyncUtilTimeout: 10_000 });

// What the UI kit asks of the browser and the test document lacks.
class NoResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}
globalThis.ResizeObserver ??= NoResizeObserver as unknown as typeof ResizeObserver;
if (typeof window !== "undefined") {
  window.matchMedia ??= ((query: string) => ({
    matches: false,
    media: query,
    onchange: null,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
    addListener: () => undefined,
    removeListener: () => undefined,
    dispatchEvent: () => false,
  })) as unknown as typeof window.matchMedia;
  Element.prototype.scrollIntoView ??= () => undefined;
}
