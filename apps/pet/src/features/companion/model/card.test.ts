import { describe, expect, it } from "vitest";
import { cardFileName, coverRect, drawCard, type Card2D } from "./card";

function recorder(withRoundRect: boolean) {
  const ops: string[] = [];
  const ctx = {
    fillStyle: "" as unknown,
    strokeStyle: "" as unknown,
    lineWidth: 0,
    font: "",
    textAlign: "",
    textBaseline: "",
    fillRect: (...a: number[]) => ops.push(`fillRect ${a.join(",")}`),
    beginPath: () => {},
    moveTo: () => {},
    lineTo: () => {},
    arc: () => {},
    fill: () => ops.push("fill"),
    stroke: () => {},
    save: () => {},
    restore: () => {},
    clip: () => ops.push("clip"),
    fillText: (t: string, x: number, y: number) => ops.push(`text ${t} @${x},${y}`),
    drawImage: (_i: never, ...a: number[]) => ops.push(`image ${a.map((n) => Math.round(n)).join(",")}`),
  } as Card2D;
  if (withRoundRect) ctx.roundRect = () => ops.push("pill");
  return { ctx, ops };
}

const texts = { brand: "Velkamo", tagline: "Desktop", days: "Day 12 together", levelLine: "Lv2 · 40", site: "velkamo.app", date: "12/14/2026" };

describe("the companion card", () => {
  it.each([
    [{ width: 290, height: 290 }, { x: 215, y: 195, w: 290, h: 290 }],
    [{ width: 580, height: 290 }, { x: 70, y: 195, w: 580, h: 290 }],
    [{ width: 100, height: 200 }, { x: 215, y: 50, w: 290, h: 580 }],
  ])("covers the circle with %j", (img, rect) => expect(coverRect(img)).toEqual(rect));

  it("draws the picture clipped to the circle and every text centred on its line", () => {
    const { ctx, ops } = recorder(true);
    drawCard(ctx, texts, { width: 290, height: 290 });
    expect(ops.filter((o) => o.startsWith("text"))).toEqual([
      "text Velkamo @360,62",
      "text Desktop @360,96",
      "text Day 12 together @360,590",
      "text Lv2 · 40 @360,645",
      "text velkamo.app @360,772",
      "text 12/14/2026 @360,850",
    ]);
    expect(ops.indexOf("clip")).toBeLessThan(ops.indexOf("image 215,195,290,290"));
    expect(ops).toContain("pill");
  });

  it("leaves the circle white without a picture and the pill out without rounded rectangles", () => {
    const { ctx, ops } = recorder(false);
    drawCard(ctx, texts, null);
    expect(ops.some((o) => o.startsWith("image") || o === "clip" || o === "pill")).toBe(false);
    expect(ops).toContain("text velkamo.app @360,772");
  });

  it("names one file per day", () => expect(cardFileName("2026-12-14")).toBe("companion-card-2026-12-14.png"));
});
