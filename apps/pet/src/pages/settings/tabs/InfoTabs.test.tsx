import { MantineProvider } from "@mantine/core";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { locales as accountLocales } from "../../../features/account";
import { locales as settingsLocales } from "../../../features/settings";
import { addTranslations, i18n } from "../../../lib/i18n";
import { fakeShell as shell } from "../../../test/fakeShell";
import AboutTab from "./AboutTab";
import ProductsTab from "./ProductsTab";

vi.mock("../../../shell/core", async () => (await import("../../../test/fakeShell")).fakeCoreModule());

addTranslations(settingsLocales);
addTranslations(accountLocales);

beforeEach(async () => {
  shell.reset();
  shell.state.answers.set("plugin:app|version", () => "0.3.4");
  shell.state.answers.set("open_folder", () => null);
  shell.state.answers.set("open_url", () => null);
  await i18n.changeLanguage("en");
});
afterEach(async () => {
  cleanup();
  vi.unstubAllEnvs();
  await shell.settle();
});

const show = async (tab: React.ReactNode) => {
  render(<MantineProvider>{tab}</MantineProvider>);
  await act(() => shell.settle());
};
const row = (name: string) => document.querySelector(`[data-row="${name}"]`) as HTMLElement | null;

describe("Products tab", () => {
  it("shows the version and opens the data folder, saying so when it cannot", async () => {
    await show(<ProductsTab />);
    expect(screen.getByTestId("support-version").textContent).toBe("Version 0.3.4");
    fireEvent.click(row("supportFolder")!.querySelector("button")!);
    await act(() => shell.settle());
    expect(shell.callsOf("open_folder").map((c) => c.args.path)).toEqual([shell.path("")]);
    expect(row("supportFolder")!.textContent).not.toContain("could not be opened");

    shell.state.failing.add("open_folder");
    fireEvent.click(row("supportFolder")!.querySelector("button")!);
    await waitFor(() => expect(row("supportFolder")!.textContent).toContain("The folder could not be opened."));
  });

  it.each<[string, string | null]>([
    ["", null],
    ["  ", null],
    ["not an address", null],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["https://help.velkamo.test/desk", "https://help.velkamo.test/desk"],
  ])("offers the built-in web address %j as %j", async (built, offered) => {
    vi.stubEnv("VITE_SERVICE_WEBSITE", built);
    await show(<ProductsTab />);
    if (offered === null) {
      expect(row("supportWebsite")).toBeNull();
      return;
    }
    expect(row("supportWebsite")!.textContent).toContain(offered);
    fireEvent.click(row("supportWebsite")!.querySelector("button")!);
    await act(() => shell.settle());
    expect(shell.callsOf("open_url").map((c) => c.args.url)).toEqual([offered]);
  });
});

describe("About tab", () => {
  it.each<[boolean, string]>([
    [false, "Version 0.3.4"],
    [true, "Version "],
  ])("with the version failing %s shows %j", async (fails, text) => {
    if (fails) shell.state.failing.add("plugin:app|version");
    await show(<AboutTab />);
    expect(screen.getByTestId("about-version").textContent).toBe(text);
    expect(document.querySelector(".vlk-about-brand")!.textContent).toBe("Velkamo / Velkami");
  });
});
