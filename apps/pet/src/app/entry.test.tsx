import { render, waitFor } from "@testing-library/react";
import { act } from "react";
import type { Root } from "react-dom/client";
import type { FakeShell } from "../test/fakeShell";
import LoadingScreen from "./LoadingScreen";

vi.mock("../shell/core", async () => (await import("../test/fakeShell")).fakeCoreModule());

let shell: FakeShell;

// The entry never unmounts its root (a window just closes); a test must, or the data layer's
// late notifications reach React after the test document is gone.
const roots: Root[] = [];
vi.mock("react-dom/client", async (importOriginal) => {
  const real = await importOriginal<typeof import("react-dom/client")>();
  return {
    ...real,
    createRoot: (...args: Parameters<typeof real.createRoot>) => {
      const root = real.createRoot(...args);
      roots.push(root);
      return root;
    },
  };
});

// Each case loads the entry module afresh into an empty document, as a window does.
async function startPage(path: string) {
  window.history.replaceState(null, "", path);
  document.body.innerHTML = '<div id="root"></div>';
  vi.resetModules();
  shell = (await import("../test/fakeShell")).fakeShell;
  shell.reset();
  shell.writeJson("settings.json", { app: { language: "auto", theme: "dark" } });
  await act(async () => {
    await import("../main");
  });
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(navigator, "languages", "get").mockReturnValue(["ja-JP", "en-US"]);
});
afterEach(async () => {
  await act(async () => {
    for (const root of roots.splice(0)) root.unmount();
  });
  vi.restoreAllMocks();
});

describe("entry", () => {
  it.each([
    ["/", "overlay"],
    ["/setting", "setting"],
  ])("routes %s to its own page", async (path, page) => {
    await startPage(path);
    // The page's chunk loads lazily; a busy machine takes its time over it.
    await waitFor(() => expect(document.querySelector(`[data-page="${page}"]`)).not.toBeNull(), { timeout: 10_000 });
    expect(document.querySelectorAll("[data-page]")).toHaveLength(1);
  });

  it("starts in the detected language and writes it into a document set to auto", async () => {
    await startPage("/setting?tab=1");
    await waitFor(() => expect(document.body.textContent).toContain("デスクトップ散歩"), { timeout: 10_000 });
    expect(localStorage.getItem("language")).toBe("ja");
    expect(localStorage.getItem("languageAutoDetected")).toBe("true");
    await waitFor(() => expect((shell.readJson("settings.json").app as { language: string }).language).toBe("ja"), {
      timeout: 10_000,
    });
  });

  it("cancels the web view's context menu everywhere", async () => {
    await startPage("/");
    const target = document.getElementById("root")!;
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });
});

describe("LoadingScreen", () => {
  it.each([null, "light", "dark"])("with theme %s the settings window waits on its paper with a spinner", (theme) => {
    if (theme !== null) localStorage.setItem("theme", theme);
    render(<LoadingScreen page="setting" />);
    const el = document.querySelector<HTMLElement>("[data-loading-screen=setting]")!;
    expect(el.className).toBe("vlk-page-loading");
    expect(el.getAttribute("aria-busy")).toBe("true");
    expect(el.querySelector(".vlk-page-spinner")).not.toBeNull();
  });

  it("draws nothing over the desktop in the overlay", () => {
    localStorage.setItem("theme", "dark");
    render(<LoadingScreen page="overlay" />);
    const el = document.querySelector<HTMLElement>("[data-loading-screen=overlay]")!;
    expect(el.childElementCount).toBe(0);
    expect(el.getAttribute("style")).toBeNull();
    expect(el.className).toBe("");
  });
});
