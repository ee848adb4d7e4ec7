/** The labels of the program's two windows. */
export const WindowLabel = {
  /** The overlay, route "/". */
  Main: "main",
  /** The settings window, route "/setting". */
  Setting: "setting",
} as const;

export type WindowLabel = (typeof WindowLabel)[keyof typeof WindowLabel];
