import { invoke } from "../../../shell/core";

// The program keeps credentials in the desktop's secret store (or sealed with
// a per-user key); the pages hold only the marked value it answers.
export const protectText = (text: string) => invoke<string>("protect_text", { text });
export const revealProtectedText = (value: string) => invoke<string>("reveal_protected_text", { value });
export const forgetProtectedText = (value: string) => invoke<null>("forget_protected_text", { value });
