// The native program's source text, for tests that keep the pages and the
// native side from drifting apart.
const sources = import.meta.glob<string>("../../../../src/**/*.{cpp,hpp}", {
  query: "?raw",
  import: "default",
  eager: true,
});

/** Every native source file whose text matches `pattern`, by path below src/. */
export function nativeSourcesMatching(pattern: RegExp): Array<[path: string, text: string]> {
  return Object.entries(sources)
    .filter(([, text]) => pattern.test(text))
    .map(([path, text]) => [path.replace(/^(\.\.\/)+/, ""), text]);
}
