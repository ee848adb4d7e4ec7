// Makes the companion card and saves it to the data folder's "cards". The
// pictures are read as bytes and decoded into bitmaps, so the canvas is never
// tainted by a cross-origin image and can always be encoded.

import { ASSET_TIMEOUT_MS, fetchWithTimeout } from "../../account";
import { combineConfigPath, openFolder } from "../../../shell/commands";
import { mkdir, readFile, writeFile } from "../../../shell/fs";
import { join } from "../../../shell/path";
import { loadCompanionStats } from "./companionStore";
import { CARD_HEIGHT, CARD_WIDTH, cardFileName, drawCard, type Card2D, type CardTexts } from "../model/card";
import { levelProgress, localDayString } from "../model/stats";

export interface CardSources {
  /** Cached poster files to try in order (full paths). */
  posterFiles: string[];
  /** A poster to download when no cached file decodes. */
  posterUrl: string | null;
  /** The program's icon in the page bundle. */
  iconUrl: string;
}

async function decode(bytes: Blob): Promise<ImageBitmap> {
  return createImageBitmap(bytes);
}

async function firstPicture(src: CardSources): Promise<ImageBitmap | null> {
  const attempts: Array<() => Promise<ImageBitmap>> = [
    ...src.posterFiles.map((p) => async () => decode(new Blob([(await readFile(p)) as BlobPart], { type: "image/png" }))),
    // a poster server that never answers must not hold the card back for good
    ...(src.posterUrl
      ? [async () => decode(await (await fetchWithTimeout(src.posterUrl!, { credentials: "omit" }, ASSET_TIMEOUT_MS)).blob())]
      : []),
    async () => decode(await (await fetch(src.iconUrl)).blob()),
  ];
  for (const attempt of attempts) {
    try {
      return await attempt();
    } catch {
      // the next source stands in
    }
  }
  return null;
}

function toPng(canvas: HTMLCanvasElement): Promise<Uint8Array> {
  return new Promise((resolve, reject) =>
    canvas.toBlob(async (blob) => {
      if (!blob) return reject(new Error("the card could not be encoded"));
      resolve(new Uint8Array(await blob.arrayBuffer()));
    }, "image/png"),
  );
}

/** Draws and saves today's card; resolves with the file's path, rejects on failure. */
export async function writeCompanionCard(texts: (days: number, level: number, interactions: number) => CardTexts, src: CardSources): Promise<string> {
  const stats = await loadCompanionStats();
  const { level } = levelProgress(stats);
  const canvas = document.createElement("canvas");
  canvas.width = CARD_WIDTH;
  canvas.height = CARD_HEIGHT;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("no 2D drawing context");
  const picture = await firstPicture(src);
  drawCard(ctx as unknown as Card2D, texts(stats.days, level, stats.interactions), picture);
  picture?.close();
  const png = await toPng(canvas);
  const folder = await combineConfigPath("cards");
  try {
    await mkdir(folder, { recursive: true });
  } catch {
    // an existing folder is fine; the write below reports a real problem
  }
  const path = await join(folder, cardFileName(localDayString()));
  await writeFile(path, png);
  await openFolder(folder).catch(() => undefined);
  return path;
}
