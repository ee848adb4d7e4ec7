import { describe, expect, it } from "vitest";
import { clipBytesProblem, clipFormatOf, clipTypeProblem } from "./clipBytes";

const bytes = (...b: number[]) => new Uint8Array(b);
const ascii = (s: string) => new TextEncoder().encode(s);

describe("clip bytes", () => {
  it.each([
    ["a WebM (EBML header)", bytes(0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x86, 0x81), "webm"],
    ["an MP4 (ftyp box first)", bytes(0, 0, 0, 0x20, ...ascii("ftypisom")), "mp4"],
    ["an HTML page", ascii("<!doctype html><html>"), null],
    ["a PNG", bytes(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a), null],
    ["noise", bytes(0x3f, 0x91, 0x07, 0xe2, 0x55, 0x10, 0xaa, 0x01), null],
    ["an EBML header cut short", bytes(0x1a, 0x45, 0xdf), null],
    ["'ftyp' at the start instead of at byte 4", ascii("ftypisom"), null],
    ["nothing", bytes(), null],
  ])("%s", (_, head, format) => {
    expect(clipFormatOf(head)).toBe(format);
    expect(clipBytesProblem(head) === null).toBe(format !== null);
  });
});

describe("clip media types", () => {
  it.each([
    ["video/webm", null],
    ["video/mp4; codecs=avc1", null],
    ["Video/WebM", null],
    ["application/octet-stream", null],
    ["binary/octet-stream", null],
    [null, null],
    ["", null],
    ["text/html; charset=utf-8", "asset download refused: not a video (text/html)"],
    ["image/png", "asset download refused: not a video (image/png)"],
    ["application/json", "asset download refused: not a video (application/json)"],
  ])("%s", (type, problem) => {
    expect(clipTypeProblem(type)).toBe(problem);
  });
});
