import { fetchableEntries, mediaUrlProblem } from "./mediaUrl";

describe("which media addresses may be fetched", () => {
  it.each<[string, unknown, string | null]>([
    ["https", "https://media.example.com/mochi/idle.webm?sig=abc", null],
    ["plain http to 127.0.0.1", "http://127.0.0.1:3300/media/idle.webm", null],
    ["plain http to another loopback address", "http://127.0.0.2/x.webm", null],
    ["plain http to localhost", "http://localhost:8080/x.webm", null],
    ["plain http to [::1]", "http://[::1]:8080/x.webm", null],
    ["plain http elsewhere", "http://media.example.com/x.webm", "refused media address: plain http to media.example.com (only https)"],
    ["a host that only starts like localhost", "http://localhost.example.com/x", "refused media address: plain http to localhost.example.com (only https)"],
    ["the user's files", "asset://localhost/%2Fhome%2Fu%2F.config%2FVelkamo%2Fsettings.json", 'refused media address: the scheme "asset:" is not fetched (only https)'],
    ["the program's own pages", "velkamo://localhost/index.html", 'refused media address: the scheme "velkamo:" is not fetched (only https)'],
    ["a local file", "file:///etc/passwd", 'refused media address: the scheme "file:" is not fetched (only https)'],
    ["a data address", "data:video/webm;base64,AAAA", 'refused media address: the scheme "data:" is not fetched (only https)'],
    ["a blob address", "blob:velkamo://localhost/1234", 'refused media address: the scheme "blob:" is not fetched (only https)'],
    ["a relative address", "media/idle.webm", "refused media address: not an absolute https address"],
    ["a root-relative address", "/index.html", "refused media address: not an absolute https address"],
    ["a scheme-relative address", "//media.example.com/idle.webm", "refused media address: not an absolute https address"],
    ["an empty address", "", "refused media address: none given"],
    ["no text at all", 42, "refused media address: none given"],
  ])("%s", (_, url, problem) => expect(mediaUrlProblem(url)).toBe(problem));

  it("keeps the entries of a map whose addresses may be fetched, in order", () => {
    const map = { night: "https://c/n.mp3", bad: "velkamo://localhost/index.html", greet: "http://127.0.0.1/g.mp3", rel: "g.mp3" };
    expect(Object.entries(fetchableEntries(map))).toEqual([
      ["night", "https://c/n.mp3"],
      ["greet", "http://127.0.0.1/g.mp3"],
    ]);
    expect(fetchableEntries(undefined)).toEqual({});
  });
});
