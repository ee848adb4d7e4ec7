import { speak } from "./speech";

const native: unknown[][] = [];
vi.mock("../../../shell/commands", () => ({
  speakLine: (...args: unknown[]) => {
    native.push(args);
    return Promise.resolve(null);
  },
}));

class Utterance {
  lang = "";
  volume = 1;
  rate = 1;
  constructor(readonly text: string) {}
}

function fakeSynth(voiceLangs: string[]) {
  const spoken: Utterance[] = [];
  let cancels = 0;
  vi.stubGlobal("SpeechSynthesisUtterance", Utterance);
  vi.stubGlobal("speechSynthesis", {
    getVoices: () => voiceLangs.map((lang) => ({ lang })),
    cancel: () => void cancels++,
    speak: (u: Utterance) => void spoken.push(u),
  });
  return { spoken, cancels: () => cancels };
}

describe("reading a line aloud", () => {
  beforeEach(() => {
    native.length = 0;
  });
  afterEach(() => vi.unstubAllGlobals());

  it("speaks English through the web view at the voice volume and rate 1.05", () => {
    const s = fakeSynth(["en-US"]);
    speak("Hi there!", "en", 1.7);
    expect(s.spoken).toEqual([expect.objectContaining({ text: "Hi there!", lang: "en-US", volume: 1, rate: 1.05 })]);
    expect(s.cancels()).toBe(1);
    expect(native).toEqual([]);
  });

  it.each([
    ["zh", "你好", ["en-US"], [["你好", "zh", 80, 105]], 0],
    ["ja", "こんにちは", [], [["こんにちは", "ja", 80, 105]], 0],
    // A web voice for the language is used where there is one.
    ["zh", "你好", ["en-US", "zh_CN"], [], 1],
  ] as const)("%s with web voices %j goes native %j", (lang, text, voices, expected, web) => {
    const s = fakeSynth([...voices]);
    speak(text, lang, 0.8);
    expect(native).toEqual(expected);
    expect(s.spoken).toHaveLength(web);
  });

  it("without speech synthesis Chinese still goes native and English says nothing", () => {
    speak("你好", "zh", 0.5);
    speak("Hi", "en", 0.5);
    expect(native).toEqual([["你好", "zh", 50, 105]]);
  });
});
