// Japanese is written without spaces, and the browser's line breaker may break
// it between any two characters: inside words ("デ/スクトップ"), leaving a
// word's last character alone on a line. BudouX finds the phrase boundaries;
// a zero-width space at each one gives the breaker its places, and the style
// sheet's `word-break: keep-all` for Japanese keeps it from breaking anywhere
// else (`overflow-wrap` still breaks a phrase longer than its line).
import { loadDefaultJapaneseParser } from "budoux";

const ZWSP = "\u200b";
const JAPANESE = /[\u3040-\u30ff\u3400-\u9fff]/;
const SKIPPED = new Set(["SCRIPT", "STYLE", "TEXTAREA", "INPUT", "CODE", "PRE"]);

let parser: ReturnType<typeof loadDefaultJapaneseParser> | null = null;

/** The text with a zero-width space at every Japanese phrase boundary (and nowhere else). */
export function markPhrases(text: string): string {
  const plain = text.split(ZWSP).join("");
  if (!JAPANESE.test(plain)) return plain;
  parser ??= loadDefaultJapaneseParser();
  return parser.parse(plain).join(ZWSP);
}

function mark(node: Text): void {
  const parent = node.parentElement;
  if (!parent || SKIPPED.has(parent.tagName) || parent.isContentEditable) return;
  const next = markPhrases(node.data);
  // Writing the same text again would be seen as a change once more.
  if (next !== node.data) node.data = next;
}

function markAll(root: Node): void {
  if (root.nodeType === Node.TEXT_NODE) {
    mark(root as Text);
    return;
  }
  const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walk.nextNode(); n; n = walk.nextNode()) mark(n as Text);
}

/**
 * Marks the phrase boundaries of all Japanese text under `root` while the
 * document's language is Japanese, as the page draws and changes it; gives
 * back the way to stop.
 */
export function markJapanesePhrases(root: HTMLElement): () => void {
  const doc = root.ownerDocument;
  const japanese = () => doc.documentElement.lang === "ja";
  const observer = new MutationObserver((records) => {
    if (!japanese()) return;
    for (const r of records) {
      if (r.type === "characterData") mark(r.target as Text);
      else r.addedNodes.forEach(markAll);
    }
  });
  observer.observe(root, { subtree: true, childList: true, characterData: true });
  // The document's language changes after the first texts are drawn when the
  // settings load; its change marks everything once.
  const langWatch = new MutationObserver(() => {
    if (japanese()) markAll(root);
  });
  langWatch.observe(doc.documentElement, { attributes: true, attributeFilter: ["lang"] });
  if (japanese()) markAll(root);
  return () => {
    observer.disconnect();
    langWatch.disconnect();
  };
}
