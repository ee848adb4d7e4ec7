// The stand-in's fixed world: accounts, their sprites, canned bubble lines,
// weather and chat replies. Everything is deterministic so tests can name it.

export interface Account {
  email: string;
  password: string;
  token: string;
  user: { id: string; email: string; name: string };
  sprites: string[];
  pets: string[];
  active: string | null;
  chatPerDay: number;
}

export const ACCOUNTS: Account[] = [
  {
    email: 'demo@velkamo.test',
    password: 'velkamo',
    token: 'demo-token',
    user: { id: 'u-demo', email: 'demo@velkamo.test', name: 'Demo' },
    sprites: ['mochi', 'studio/Mochi Night', 'mochi-winter', 'mochi-beach'],
    pets: ['pip'],
    active: 'mochi',
    chatPerDay: 20,
  },
  {
    email: 'empty@velkamo.test',
    password: 'velkamo',
    token: 'empty-token',
    user: { id: 'u-empty', email: 'empty@velkamo.test', name: 'New user' },
    sprites: [],
    pets: [],
    active: null,
    chatPerDay: 20,
  },
];

/** A token that once belonged to the demo account and was withdrawn. */
export const REVOKED_TOKEN = 'revoked-token';

export interface SpriteEntry {
  id: string;
  name: string;
  productType: string;
  plan: string;
  status: string;
  /** Folder of generated media whose manifest this sprite serves; none while it is being made. */
  media: string | null;
}

// Ready sprites share Mochi's media; the id with a slash and a space shows how ids travel in paths.
export const SPRITES: SpriteEntry[] = [
  { id: 'mochi', name: 'Mochi', productType: 'Video sprite', plan: 'Free', status: 'done', media: 'mochi' },
  { id: 'studio/Mochi Night', name: 'Mochi (night)', productType: 'Video sprite', plan: 'Pro', status: 'done', media: 'mochi' },
  { id: 'mochi-winter', name: '', productType: 'Video sprite', plan: 'Pro', status: 'processing', media: null },
  { id: 'mochi-beach', name: 'Beach Mochi', productType: 'Video sprite', plan: 'Free', status: 'queued', media: null },
];

export const PETS: Record<string, string> = { pip: 'pip' };

export const BUBBLES: Record<string, string[]> = {
  en: ['Hi! Nice to see you again.', 'Shall we take a short break?', 'I like sitting here with you.'],
  zh: ['嗨！又见到你啦。', '要不要休息一下？', '我喜欢在这里陪着你。'],
  ja: ['やあ！また会えたね。', 'ちょっと休憩しない？', 'ここで一緒にいるのが好き。'],
};

// The overlay reacts to 雨 and 雪 in the text and to the temperature, so each city exercises one remark.
export const WEATHER: Record<string, { text: string; temp: number }> = {
  '': { text: '多云 Cloudy', temp: 21 },
  london: { text: '小雨 Light rain', temp: 12 },
  sapporo: { text: '大雪 Heavy snow', temp: -4 },
  dubai: { text: '晴 Sunny', temp: 38 },
  reykjavik: { text: '阴 Overcast', temp: 0 },
};

export function chatReply(locale: string, nickname: string, message: string): string {
  const name = nickname.trim();
  if (locale === 'zh') return `${name ? name + '，' : ''}你说“${message}”。我一直都在哦！`;
  if (locale === 'ja') return `${name ? name + '、' : ''}「${message}」だね。いつでも話しかけてね！`;
  return `${name ? name + ', ' : ''}you said "${message}". I'm always happy to chat!`;
}

/** Served at the update path; the stand-in never offers a newer version unless a test sets one. */
export const DEFAULT_UPDATE_MANIFEST = {
  version: '0.3.4',
  notes: 'No update is offered by the local stand-in.',
  pub_date: '2025-01-01T00:00:00Z',
  platforms: {},
};
