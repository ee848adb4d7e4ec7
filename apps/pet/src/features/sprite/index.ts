// This feature exposes nothing yet; other code imports it only through this file.
export {};
