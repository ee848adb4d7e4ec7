import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { addTranslations, i18n } from "../../../lib/i18n";
import { en } from "../locales/en";
import { ja } from "../locales/ja";
import { zh } from "../locales/zh";
import SignInOverlay from "./SignInOverlay";

const api = vi.hoisted(() => ({
  signInWithPassword: vi.fn(),
  signInWithToken: vi.fn(async () => undefined),
  pollDesktopCode: vi.fn(),
}));
vi.mock("../api/signIn", () => api);
const opened = vi.hoisted(() => [] as string[]);
vi.mock("../../../shell/core", () => ({
  invoke: async (cmd: string, args: { url: string }) => {
    if (cmd === "open_url") opened.push(args.url);
    return null;
  },
  pluginCommand: (p: string, c: string) => `plugin:${p}|${c}`,
}));

addTranslations({ en, zh, ja });

beforeEach(async () => {
  await i18n.changeLanguage("en");
  opened.length = 0;
  Object.values(api).forEach((f) => f.mockReset());
  api.signInWithToken.mockResolvedValue(undefined);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const email = () => screen.getByPlaceholderText("Email") as HTMLInputElement;
const password = () => screen.getByPlaceholderText("Password") as HTMLInputElement;
const submitButton = () => document.querySelector(".vlk-login-primary") as HTMLButtonElement;
const errorLine = () => document.querySelector(".vlk-login-err")?.textContent ?? null;

describe("the password sign-in", () => {
  it.each<[string, string, boolean]>([
    ["", "pw", false],
    ["   ", "pw", false],
    ["a@b", "", false],
    [" a@b ", " ", true],
  ])("e-mail %j and password %j enable the button: %s", (mail, pw, enabled) => {
    render(<SignInOverlay onAuthed={() => {}} />);
    fireEvent.change(email(), { target: { value: mail } });
    fireEvent.change(password(), { target: { value: pw } });
    expect(submitButton().disabled).toBe(!enabled);
  });

  it("sends the e-mail trimmed and the password as typed, then reports success", async () => {
    api.signInWithPassword.mockResolvedValue({ accessToken: "t" });
    const onAuthed = vi.fn();
    render(<SignInOverlay onAuthed={onAuthed} />);
    fireEvent.change(email(), { target: { value: "  demo@velkamo.test " } });
    fireEvent.change(password(), { target: { value: " velkamo " } });
    await act(async () => fireEvent.submit(password()));
    expect(api.signInWithPassword).toHaveBeenCalledWith("demo@velkamo.test", " velkamo ");
    expect(onAuthed).toHaveBeenCalledTimes(1);
  });

  it.each<[string, unknown, string]>([
    ["the service's message", new Error("Invalid email or password."), "Invalid email or password."],
    ["an empty message", new Error(""), "Sign in failed. Please check your email and password."],
    ["a bare text", "native failure", "native failure"],
    ["nothing at all", undefined, "Sign in failed. Please check your email and password."],
  ])("a failure with %s shows %j and keeps the form", async (_n, failure, shown) => {
    api.signInWithPassword.mockRejectedValue(failure);
    const onAuthed = vi.fn();
    render(<SignInOverlay onAuthed={onAuthed} />);
    fireEvent.change(email(), { target: { value: "a@b" } });
    fireEvent.change(password(), { target: { value: "x" } });
    await act(async () => fireEvent.click(submitButton()));
    expect(errorLine()).toBe(shown);
    expect(onAuthed).not.toHaveBeenCalled();
    expect(email().value).toBe("a@b");
    expect(submitButton().disabled).toBe(false);
  });
});

describe("the browser sign-in", () => {
  it("opens the page for a fresh code and, after a cancel, polls only the new attempt's code", async () => {
    vi.useFakeTimers();
    api.pollDesktopCode.mockResolvedValue({ status: "pending" });
    await i18n.changeLanguage("ja");
    render(<SignInOverlay onAuthed={() => {}} />);
    fireEvent.click(document.querySelector('[data-provider="google"]')!);
    expect(opened[0]).toMatch(/^https:\/\/api\.velkamo\.app\/ja\/auth\?desktop_code=[0-9a-f-]{36}&provider=google$/);
    expect(document.querySelector(".vlk-login-waiting")).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    fireEvent.click(screen.getByText(i18n.t("activate.providerCancel")));
    expect(document.querySelector(".vlk-login-providers")).not.toBeNull();
    fireEvent.click(document.querySelector('[data-provider="wechat"]')!);
    await act(() => vi.advanceTimersByTimeAsync(6000));
    const codeOf = (url: string) => new URL(url).searchParams.get("desktop_code");
    const [first, second] = opened.map(codeOf);
    expect(first).not.toBe(second);
    const polled = api.pollDesktopCode.mock.calls.map((c) => c[0]);
    expect(polled.filter((c) => c === first)).toHaveLength(1);
    expect(polled.filter((c) => c === second)).toHaveLength(3);
  });

  it("signs in with the polled token and reports success once", async () => {
    vi.useFakeTimers();
    api.pollDesktopCode.mockResolvedValueOnce({ status: "pending" }).mockResolvedValue({ status: "ok", accessToken: "tok" });
    const onAuthed = vi.fn();
    render(<SignInOverlay onAuthed={onAuthed} />);
    fireEvent.click(document.querySelector('[data-provider="google"]')!);
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(api.signInWithToken).toHaveBeenCalledWith("tok", undefined);
    expect(onAuthed).toHaveBeenCalledTimes(1);
  });

  it("stops polling when the card closes", async () => {
    vi.useFakeTimers();
    api.pollDesktopCode.mockResolvedValue({ status: "pending" });
    const view = render(<SignInOverlay onAuthed={() => {}} />);
    fireEvent.click(document.querySelector('[data-provider="google"]')!);
    await act(() => vi.advanceTimersByTimeAsync(2000));
    view.unmount();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(api.pollDesktopCode).toHaveBeenCalledTimes(1);
  });
});
