// The companion card: a 720 × 960 picture of the sprite with the days and
// bond level. Drawing goes through a small 2D-context interface so the layout
// can be checked without a browser.

export const CARD_WIDTH = 720;
export const CARD_HEIGHT = 960;
export const CARD_CENTRE = { x: 360, y: 340 } as const;
const RADIUS = 145;
const FONT = "'Microsoft YaHei', sans-serif";

export const cardFileName = (today: string) => `companion-card-${today}.png`;

export interface CardImage {
  width: number;
  height: number;
}

export interface Card2D {
  fillStyle: unknown;
  strokeStyle: unknown;
  lineWidth: number;
  font: string;
  textAlign: string;
  textBaseline: string;
  fillRect(x: number, y: number, w: number, h: number): void;
  beginPath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  arc(x: number, y: number, r: number, a0: number, a1: number): void;
  fill(): void;
  stroke(): void;
  save(): void;
  restore(): void;
  clip(): void;
  fillText(text: string, x: number, y: number): void;
  drawImage(image: never, x: number, y: number, w: number, h: number): void;
  roundRect?: (x: number, y: number, w: number, h: number, r: number) => void;
}

export interface CardTexts {
  brand: string;
  tagline: string;
  days: string;
  levelLine: string;
  site: string;
  date: string;
}

/** The picture's placement: scaled to cover the circle, centred on it. */
export function coverRect(img: CardImage) {
  const scale = Math.max((RADIUS * 2) / img.width, (RADIUS * 2) / img.height);
  const w = img.width * scale;
  const h = img.height * scale;
  return { x: CARD_CENTRE.x - w / 2, y: CARD_CENTRE.y - h / 2, w, h };
}

export function drawCard(ctx: Card2D, texts: CardTexts, picture: CardImage | null) {
  ctx.fillStyle = "#fff8e8";
  ctx.fillRect(0, 0, CARD_WIDTH, CARD_HEIGHT);
  ctx.strokeStyle = "rgba(24,24,24,0.05)";
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let x = 0; x <= CARD_WIDTH; x += 24) {
    ctx.moveTo(x, 0);
    ctx.lineTo(x, CARD_HEIGHT);
  }
  for (let y = 0; y <= CARD_HEIGHT; y += 24) {
    ctx.moveTo(0, y);
    ctx.lineTo(CARD_WIDTH, y);
  }
  ctx.stroke();

  ctx.fillStyle = "#16171a";
  ctx.fillRect(0, 0, CARD_WIDTH, 120);
  ctx.textAlign = "center";
  ctx.textBaseline = "alphabetic";
  const text = (t: string, y: number, style: string, font: string) => {
    ctx.fillStyle = style;
    ctx.font = font;
    ctx.fillText(t, 360, y);
  };
  text(texts.brand, 62, "#ffffff", `bold 40px ${FONT}`);
  text(texts.tagline, 96, "#f4be43", `18px ${FONT}`);

  const circle = (r: number) => {
    ctx.beginPath();
    ctx.arc(CARD_CENTRE.x, CARD_CENTRE.y, r, 0, Math.PI * 2);
  };
  circle(RADIUS);
  ctx.fillStyle = "#ffffff";
  ctx.fill();
  if (picture) {
    ctx.save();
    circle(RADIUS);
    ctx.clip();
    const r = coverRect(picture);
    ctx.drawImage(picture as never, r.x, r.y, r.w, r.h);
    ctx.restore();
  }
  circle(RADIUS);
  ctx.lineWidth = 6;
  ctx.strokeStyle = "#151515";
  ctx.stroke();
  circle(155);
  ctx.lineWidth = 4;
  ctx.strokeStyle = "#f4be43";
  ctx.stroke();

  text(texts.days, 590, "#16171a", `bold 52px ${FONT}`);
  text(texts.levelLine, 645, "rgba(22,23,26,0.6)", `26px ${FONT}`);
  if (typeof ctx.roundRect === "function") {
    ctx.beginPath();
    ctx.roundRect(180, 730, 360, 64, 32);
    ctx.fillStyle = "#f4be43";
    ctx.fill();
    ctx.lineWidth = 4;
    ctx.strokeStyle = "#151515";
    ctx.stroke();
  }
  text(texts.site, 772, "#16171a", "bold 24px sans-serif");
  text(texts.date, 850, "rgba(22,23,26,0.45)", "20px sans-serif");
}

export function cardDate(now: Date, lang: string): string {
  return now.toLocaleDateString(lang === "zh" ? "zh-CN" : lang === "ja" ? "ja-JP" : "en-US");
}
