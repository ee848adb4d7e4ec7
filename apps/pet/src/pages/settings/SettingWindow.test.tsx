import { MantineProvider } from "@mantine/core";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, useLocation, useNavigate } from "react-router-dom";
import { locales as accountLocales } from "../../features/account";
import { locales as settingsLocales } from "../../features/settings";
import { addTranslations, i18n } from "../../lib/i18n";
import { fakeShell as shell } from "../../test/fakeShell";
import SettingWindow from "./SettingWindow";
import { useTabStore } from "./tabStore";

vi.mock("../../shell/core", async () => (await import("../../test/fakeShell")).fakeCoreModule());

const mounts = vi.hoisted(() => [] as string[]);
const account = vi.hoisted(() => ({ token: (async () => null) as () => Promise<string | null> }));
vi.mock("../../features/account", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../features/account")>();
  return {
    locales: real.locales,
    getToken: () => account.token(),
    SignInOverlay: ({ onAuthed }: { onAuthed: () => void }) => (
      <div className="vlk-login-overlay">
        <button type="button" onClick={onAuthed}>
          sign in
        </button>
      </div>
    ),
  };
});
// Each tab notes when it is created, so a re-creation shows.
vi.mock("./tabs/MySpritesTab", async () => ({ default: await stub("mysprites") }));
vi.mock("./tabs/SettingsTab", async () => ({ default: await stub("settings") }));
vi.mock("./tabs/ProductsTab", async () => ({ default: await stub("products") }));
vi.mock("./tabs/AboutTab", async () => ({ default: await stub("about") }));
async function stub(name: string) {
  const { useEffect } = await import("react");
  return function Tab() {
    useEffect(() => void mounts.push(name), []);
    return <div data-testid="tab">{name}</div>;
  };
}

addTranslations(settingsLocales);
addTranslations(accountLocales);

let navigate: (to: number) => void = () => undefined;
function Address() {
  const location = useLocation();
  navigate = useNavigate() as unknown as (to: number) => void;
  return <output data-testid="address">{location.search}</output>;
}

beforeEach(async () => {
  shell.reset();
  mounts.length = 0;
  account.token = async () => "token";
  useTabStore.setState({ activeTab: 0 });
  shell.state.answers.set("plugin:app|version", () => "0.3.4");
  await i18n.changeLanguage("en");
});
afterEach(async () => {
  cleanup();
  await shell.settle();
});

async function mount(address = "/setting") {
  render(
    <MantineProvider>
      <MemoryRouter initialEntries={[address]}>
        <SettingWindow />
        <Address />
      </MemoryRouter>
    </MantineProvider>,
  );
  await waitFor(() => expect(document.querySelector(".vlk-sidebar-foot")!.textContent).not.toBe(""));
}

const shownTab = () => screen.getByTestId("tab").textContent;
const marked = () => [...document.querySelectorAll(".vlk-nav-item.is-active")].map((b) => b.getAttribute("data-tab"));
const nav = (tab: number) => document.querySelector(`.vlk-nav-item[data-tab="${tab}"]`) as HTMLElement;
const overlay = () => document.querySelector(".vlk-login-overlay");

describe("settings page frame", () => {
  it.each<[string, string, string[], string]>([
    ["/setting", "mysprites", ["0"], "My Sprites"],
    ["/setting?tab=1", "settings", ["1"], "Preferences"],
    ["/setting?tab=2", "products", ["2"], "Products & support"],
    ["/setting?tab=3", "about", ["3"], "About"],
    // A number that names no tab shows My Sprites with nothing marked.
    ["/setting?tab=7", "mysprites", [], "My Sprites"],
  ])("%s shows %s", async (address, tab, marks, title) => {
    await mount(address);
    await waitFor(() => expect(shownTab()).toBe(tab));
    expect(marked()).toEqual(marks);
    expect(document.querySelector(".vlk-title h2")!.textContent).toContain(title);
    expect(document.querySelector(".vlk-sidebar-foot")!.textContent).toBe("v0.3.4");
  });

  it("puts the chosen tab in the address, re-creates it at every showing and goes back through the history", async () => {
    await mount();
    fireEvent.click(nav(1));
    await waitFor(() => expect(shownTab()).toBe("settings"));
    expect(screen.getByTestId("address").textContent).toBe("?tab=1");
    fireEvent.click(nav(0));
    await waitFor(() => expect(shownTab()).toBe("mysprites"));
    expect(mounts).toEqual(["mysprites", "settings", "mysprites"]);
    act(() => navigate(-1));
    await waitFor(() => expect(shownTab()).toBe("settings"));
    expect(marked()).toEqual(["1"]);
  });

  it("shows no version while the shell does not tell it", async () => {
    shell.state.failing.add("plugin:app|version");
    render(
      <MantineProvider>
        <MemoryRouter initialEntries={["/setting"]}>
          <SettingWindow />
        </MemoryRouter>
      </MantineProvider>,
    );
    await waitFor(() => expect(shownTab()).toBe("mysprites"));
    await shell.settle();
    expect(document.querySelector(".vlk-sidebar-foot")!.textContent).toBe("");
  });
});

describe("settings page sign-in gate", () => {
  it.each<[string, () => Promise<string | null>, boolean]>([
    ["a stored token", async () => "token", false],
    ["no token", async () => null, true],
    ["a failed read", async () => Promise.reject(new Error("store locked")), true],
  ])("with %s", async (_, token, covered) => {
    account.token = token;
    await mount();
    await waitFor(() => expect(!!overlay()).toBe(covered));
  });

  it("covers nothing while it is not known yet", async () => {
    account.token = () => new Promise(() => undefined);
    await mount();
    expect(overlay()).toBeNull();
  });

  it("after a sign-in tells the overlay to reload and loads the shown tab again", async () => {
    account.token = async () => null;
    await mount();
    await waitFor(() => expect(overlay()).not.toBeNull());
    expect(mounts).toEqual(["mysprites"]);
    fireEvent.click(screen.getByText("sign in"));
    await waitFor(() => expect(shell.callsOf("plugin:event|emit")).toHaveLength(1));
    expect(overlay()).toBeNull();
    const [call] = shell.callsOf("plugin:event|emit");
    expect(JSON.parse(call.args.payloadJson as string)).toMatchObject({ dispatchType: "Change active pet", value: "" });
    expect(mounts).toEqual(["mysprites", "mysprites"]);
  });
});
