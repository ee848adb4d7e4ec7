// Reading a bubble aloud. English goes through the web view's speech
// synthesis; a language the web view has no voice for goes to the program's
// own speaker, so a Chinese line is never read with an English voice.
import { speakLine as speakNatively } from "../../../shell/commands";
import { clamp01, SPEECH_RATE, speechTag, type Lang } from "../model/lines";
import { speechRoute } from "../model/speechRoute";

function synth(): SpeechSynthesis | null {
  return typeof window !== "undefined" && "speechSynthesis" in window ? window.speechSynthesis : null;
}

export function speak(text: string, lang: Lang, volume: number): void {
  try {
    const s = synth();
    const voices = s ? s.getVoices().map((v) => v.lang) : [];
    const route = speechRoute(lang, !!s, voices);
    s?.cancel();
    if (route === "web" && s) {
      const u = new SpeechSynthesisUtterance(text);
      u.lang = speechTag(lang);
      u.volume = clamp01(volume);
      u.rate = SPEECH_RATE;
      s.speak(u);
    } else if (route === "native" && lang !== "en") {
      void speakNatively(text, lang, Math.round(clamp01(volume) * 100), Math.round(SPEECH_RATE * 100)).catch(() => undefined);
    }
  } catch {
    // reading aloud is a courtesy; a failure says nothing
  }
}
