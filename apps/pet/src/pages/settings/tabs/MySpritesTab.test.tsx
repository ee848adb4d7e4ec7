import { MantineProvider } from "@mantine/core";
import { act, cleanup, fireEvent, render, waitFor } from "@testing-library/react";
import { locales as accountLocales } from "../../../features/account";
import { locales as settingsLocales } from "../../../features/settings";
import { addTranslations, i18n } from "../../../lib/i18n";
import { fakeShell as shell } from "../../../test/fakeShell";
import MySpritesTab from "./MySpritesTab";

vi.mock("../../../shell/core", async () => (await import("../../../test/fakeShell")).fakeCoreModule());

// What happened, in order: the account's writes and the announcements to the overlay.
const log = vi.hoisted(() => [] as string[]);
const account = vi.hoisted(() => ({
  selectFails: false,
  list: {} as {
    sprites: { id: string; name: string; status: string; plan?: string; previewUrl?: string; characterBaseUrl?: string }[];
    offline: boolean;
  },
}));
vi.mock("../../../features/account", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../../features/account")>();
  return {
    locales: real.locales,
    getSelectedSpriteId: async () => "mochi",
    listSprites: async () => account.list,
    isSpriteReady: (s: { status: string }) => s.status === "done",
    getCachedSpriteManifest: async (id: string) =>
      id === "mochi" ? { defaultAction: "idle", actions: { idle: { alpha: "", poster: "https://cdn.test/idle.png" } } } : null,
    loadSpriteManifest: async () => ({ manifest: null, offline: false }),
    selectSprite: async (id: string) => {
      await new Promise((r) => setTimeout(r, 20));
      if (account.selectFails) throw new Error("store failed");
      log.push(`select ${id}`);
    },
  };
});
vi.mock("../../../features/sprite", async () => ({
  isFetchableMediaUrl: (await vi.importActual<typeof import("../../../features/sprite/model/mediaUrl")>("../../../features/sprite/model/mediaUrl"))
    .isFetchableMediaUrl,
  USE_STACKED_ALPHA: false,
  spriteCacheNamespace: () => "ns",
  cacheAsset: async (_url: string, key: string) => `asset://localhost/${key}`,
  cacheClip: async (_url: string, key: string) => `asset://localhost/${key}`,
  localClipBlobUrl: async (u: string) => u,
}));

addTranslations(settingsLocales);
addTranslations(accountLocales);

beforeEach(async () => {
  shell.reset();
  log.length = 0;
  account.selectFails = false;
  account.list = {
    sprites: [
      { id: "mochi", name: "Mochi", status: "done", plan: "Free" },
      { id: "night", name: "Night", status: "done" },
      { id: "winter", name: "", status: "processing" },
    ],
    offline: false,
  };
  await i18n.changeLanguage("en");
  shell.writeJson("settings.json", { app: { language: "en" } });
  shell.state.answers.set("list_monitors", () => [
    { index: 0, x: 0, y: 0, width: 1920, height: 1080, scaleFactor: 1, name: "" },
    { index: 1, x: 1920, y: 0, width: 2560, height: 1440, scaleFactor: 1, name: "" },
  ]);
  shell.state.answers.set("move_overlay_to_monitor", (args) => {
    if (args.index !== 1) throw "monitor 5 out of range";
    return null;
  });
  // The overlay hears of a change only through the event; note when.
  shell.state.answers.set("plugin:event|emit", (args) => {
    const p = JSON.parse(args.payloadJson as string) as { dispatchType: string; value: unknown };
    const doc = shell.readJson("settings.json").app as Record<string, unknown>;
    log.push(`announce ${p.dispatchType} ${JSON.stringify(p.value)} second=${JSON.stringify(doc.secondSpriteId ?? null)}`);
    return null;
  });
});
afterEach(async () => {
  cleanup();
  await shell.settle();
});

const card = (id: string) => document.querySelector(`[data-sprite-id="${id}"]`) as HTMLElement;
const buttons = (id: string) => [...card(id).querySelectorAll("button")].map((b) => b.textContent);
const docApp = () => shell.readJson("settings.json").app as Record<string, unknown>;

async function mount() {
  render(
    <MantineProvider>
      <MySpritesTab />
    </MantineProvider>,
  );
  await waitFor(() => expect(card("mochi")).not.toBeNull(), { timeout: 10_000 });
}

describe("My Sprites", () => {
  it("shows the ready sprites with their previews, a hint for the others and the monitors", async () => {
    await mount();
    expect([...document.querySelectorAll("[data-sprite-id]")].map((c) => c.getAttribute("data-sprite-id"))).toEqual([
      "mochi",
      "night",
    ]);
    expect(buttons("mochi")).toEqual(["Active"]);
    expect(buttons("night")).toEqual(["Use this sprite", "Show together"]);
    expect(document.body.textContent).toContain("Some sprites are still generating.");
    // The cached manifest's poster, from the sprite runtime's cache key.
    await waitFor(() => expect(card("mochi").querySelector("img")?.getAttribute("src")).toBe("asset://localhost/ns_idle_poster"));
    expect(card("mochi").textContent).toContain("Cached");
    expect(card("night").textContent).toContain("Needs sync");
    await waitFor(() => expect(document.body.textContent).toContain("Screen 2 · 2560×1440"));
  });

  it("shows a list's picture only from an address it may fetch", async () => {
    account.list.sprites[1] = {
      ...account.list.sprites[1],
      previewUrl: "asset://localhost/%2Fhome%2Fu%2F.config%2FVelkamo%2Fsettings.json",
      characterBaseUrl: "https://cdn.test/night.png",
    };
    account.list.sprites.push({ id: "dusk", name: "Dusk", status: "done", previewUrl: "velkamo://localhost/index.html" });
    await mount();
    await waitFor(() => expect(card("night").querySelector("img")?.getAttribute("src")).toBe("https://cdn.test/night.png"), {
      timeout: 10_000,
    });
    expect(card("dusk").querySelector("img")).toBeNull();
  });

  it("announces a new active sprite only after the choice is stored", async () => {
    await mount();
    fireEvent.click(card("night").querySelector("[data-action=use]")!);
    await waitFor(() => expect(log).toHaveLength(2));
    expect(log).toEqual(["select night", 'announce Change active pet "night" second=null']);
    expect(buttons("night")).toEqual(["Active"]);
  });

  it("says so and announces nothing when the choice could not be stored", async () => {
    await mount();
    account.selectFails = true;
    fireEvent.click(card("night").querySelector("[data-action=use]")!);
    await waitFor(() => expect(document.querySelector("[data-testid=choice-error]")).not.toBeNull());
    await act(() => shell.settle());
    expect(log).toEqual([]);
    expect(buttons("night")).toEqual(["Use this sprite", "Show together"]);
  });

  it("announces the second sprite once it is in the file, and takes it back when the write fails", async () => {
    await mount();
    fireEvent.click(card("night").querySelector("[data-action=second]")!);
    await waitFor(() => expect(log).toHaveLength(1));
    expect(log).toEqual(['announce Change active pet "mochi" second="night"']);
    expect(buttons("night")).toEqual(["Use this sprite", "Remove from screen"]);

    shell.state.failing.add("plugin:store|save");
    fireEvent.click(card("night").querySelector("[data-action=second]")!);
    await waitFor(() => expect(document.querySelector("[data-testid=choice-error]")).not.toBeNull());
    expect(buttons("night")).toEqual(["Use this sprite", "Remove from screen"]);
    expect(docApp().secondSpriteId).toBe("night");
    expect(log).toHaveLength(1);
  });

  it("stores the monitor only when the overlay moved there", async () => {
    await mount();
    const screens = await waitFor(() => {
      const found = [...document.querySelectorAll(".vlk-monitors button")] as HTMLButtonElement[];
      expect(found).toHaveLength(2);
      return found;
    });
    fireEvent.click(screens[0]);
    await act(() => shell.settle());
    expect(docApp()).not.toHaveProperty("monitorIndex");
    fireEvent.click(screens[1]);
    await waitFor(() => expect(docApp().monitorIndex).toBe(1));
  });

  it("shows only the sign-in notice when the account is signed out", async () => {
    account.list = { sprites: [], offline: false, unauthenticated: true, error: "not authenticated" } as never;
    render(
      <MantineProvider>
        <MySpritesTab />
      </MantineProvider>,
    );
    await waitFor(() => expect(document.querySelector("[data-testid=need-login]")).not.toBeNull(), { timeout: 10_000 });
    expect(document.querySelector("[data-testid=my-sprites]")!.textContent).toBe(
      "Not signed in. Please sign in first to manage sprites.",
    );
  });
});
