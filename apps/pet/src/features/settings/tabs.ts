/** The tabs of the settings page, by position. */
export enum SettingTab {
  MySprites = 0,
  Settings = 1,
  Products = 2,
  About = 3,
}
