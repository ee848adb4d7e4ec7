import { createTheme, type MantineColorsTuple } from "@mantine/core";

export enum ColorScheme {
  Light = "light",
  Dark = "dark",
}

const yellow: MantineColorsTuple = [
  "#fff8e1",
  "#ffefc2",
  "#fce39a",
  "#f8d572",
  "#f6ca55",
  "#f4be43",
  "#e0a92f",
  "#c69224",
  "#a8791b",
  "#8a6212",
];

/** The UI kit's theme around the settings page, always light. */
export const settingsTheme = createTheme({
  fontFamily:
    '-apple-system, BlinkMacSystemFont, "Segoe UI", "PingFang SC", "Microsoft YaHei", Roboto, Helvetica, Arial, sans-serif',
  primaryColor: "yellow",
  defaultRadius: "md",
  colors: { yellow },
});

export const settingsColorScheme = ColorScheme.Light;
