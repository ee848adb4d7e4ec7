// The companion: statistics and levels, chatter and voice, desktop awareness,
// daily events and reminders, weather, focus, feeding, chat and the card.
import { en } from "./locales/en";
import { ja } from "./locales/ja";
import { zh } from "./locales/zh";

export const locales = { en, zh, ja };

export { CompanionRuntime } from "./api/companionRuntime";
export { getCompanionStore, loadCompanionStats } from "./api/companionStore";
export { ChatPanelContent } from "./components/ChatPanelContent";
export { StatsPanelContent } from "./components/StatsPanelContent";
export {
  ACHIEVEMENTS,
  companionLevel,
  getAchievements,
  levelProgress,
  localDayString,
  todayInteractionCount,
  type Achievement,
  type CompanionStats,
  type LevelProgress,
} from "./model/stats";
