import { create } from "zustand";
import { SettingTab } from "../../features/settings";

interface TabStore {
  activeTab: number;
  setActiveTab(tab: number): void;
}

/** The shown tab, one per page load. */
export const useTabStore = create<TabStore>()((set) => ({
  activeTab: SettingTab.MySprites,
  setActiveTab: (activeTab) => set({ activeTab }),
}));
