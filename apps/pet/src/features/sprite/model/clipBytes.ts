// Whether downloaded bytes are a clip the sprite runtime can play, told from
// what the answer says it is and from the bytes themselves, before any media
// element sees them. WebKitGTK's media pipeline, handed a web page or noise
// on a busy machine, can hang the page for good instead of failing the clip.

/** The formats the runtime plays: WebM (VP9 with alpha) and the stacked-alpha MP4. */
export type ClipFormat = "webm" | "mp4";

/** How many leading bytes `clipFormatOf` needs. */
export const CLIP_HEAD_BYTES = 8;

const EBML_MAGIC = [0x1a, 0x45, 0xdf, 0xa3];
const FTYP = [0x66, 0x74, 0x79, 0x70];

const startsWith = (bytes: Uint8Array, at: number, magic: number[]) =>
  bytes.length >= at + magic.length && magic.every((b, i) => bytes[at + i] === b);

/** The clip format the bytes start with: an EBML header (WebM, Matroska), or an MP4 whose first box is `ftyp`. */
export function clipFormatOf(head: Uint8Array): ClipFormat | null {
  if (startsWith(head, 0, EBML_MAGIC)) return "webm";
  if (startsWith(head, 4, FTYP)) return "mp4";
  return null;
}

/**
 * Media types a clip may be served as. Storage services hand out files they
 * know nothing about as octet streams, and some servers send no type at all;
 * the bytes decide then. Anything else (a web page, an error document, an
 * image) is not a clip, whatever it holds.
 */
const CLIP_TYPES = new Set(["application/octet-stream", "binary/octet-stream"]);

/** Why an answer with this Content-Type is no clip; null when it may be one. */
export function clipTypeProblem(contentType: string | null): string | null {
  const mime = (contentType ?? "").split(";")[0].trim().toLowerCase();
  if (!mime || mime.startsWith("video/") || CLIP_TYPES.has(mime)) return null;
  return `asset download refused: not a video (${mime})`;
}

/** Why these bytes are no clip the runtime plays; null when they are one. */
export function clipBytesProblem(head: Uint8Array): string | null {
  return clipFormatOf(head) ? null : "asset download refused: not a WebM or MP4 video";
}
