// The window's click-through state as the page last managed to set it. The
// value is unknown until the first call succeeds, so the page always sends its
// first wish instead of trusting what the window is assumed to be; a failed
// call leaves the value unknown-or-old and the next wish sends again.

export class ClickThroughSwitch {
  private confirmed: boolean | undefined;
  private inFlight: Promise<void> | undefined;

  constructor(private readonly send: (ignore: boolean) => Promise<unknown>) {}

  get value(): boolean | undefined {
    return this.confirmed;
  }

  async set(ignore: boolean): Promise<void> {
    if (this.inFlight) await this.inFlight.catch(() => undefined);
    if (this.confirmed === ignore) return;
    const attempt = (async () => {
      await this.send(ignore);
      this.confirmed = ignore;
    })();
    this.inFlight = attempt;
    try {
      await attempt;
    } catch {
      // tried again on the next wish
    } finally {
      if (this.inFlight === attempt) this.inFlight = undefined;
    }
  }
}
