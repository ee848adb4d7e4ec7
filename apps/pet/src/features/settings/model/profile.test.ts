import { describe, expect, it } from "vitest";
import { clampReminderMins, defaultProfile, readProfile, reminderMinsValue, textFieldValue } from "./profile";

describe("readProfile", () => {
  it("keeps the defaults for a missing or empty document", () => {
    expect(readProfile(undefined)).toEqual(defaultProfile);
    expect(readProfile({})).toEqual(defaultProfile);
  });

  it.each([
    [{ nickname: "Ada" }, { nickname: "Ada" }],
    [{ nickname: 42 }, { nickname: "42" }],
    [{ customReminderMins: 30 }, { customReminderMins: 30 }],
    [{ customReminderMins: "30" }, { customReminderMins: 0 }],
    [{ customReminderMins: NaN }, { customReminderMins: 0 }],
    [{ speakLines: 1, hourlyChime: "yes" }, { speakLines: true, hourlyChime: true }],
    [{ speakLines: 0, hourlyChime: "" }, { speakLines: false, hourlyChime: false }],
    [{ allowTelemetry: false }, { allowTelemetry: false }],
    [{ allowTelemetry: 0 }, { allowTelemetry: true }],
    [{ allowTelemetry: null }, { allowTelemetry: true }],
  ])("%j", (doc, want) => expect(readProfile(doc)).toEqual({ ...defaultProfile, ...want }));
});

describe("text fields", () => {
  it.each([
    ["birthday", " 05-20 ", "05-20"],
    ["anniversary", "\t12-01 ", "12-01"],
    ["weatherCity", " London ", "London"],
    ["nickname", "Ada ", "Ada "],
    ["customReminderText", " drink water ", " drink water "],
    ["birthday", "not a date", "not a date"],
  ] as const)("%s typed %j is stored as %j", (key, typed, stored) => expect(textFieldValue(key, typed)).toBe(stored));
});

describe("reminder interval", () => {
  it.each([
    ["", 0],
    ["abc", 0],
    ["45", 45],
    ["999", 999],
    ["-5", -5],
    [15, 15],
  ] as const)("typed %j is stored as %j", (typed, stored) => expect(reminderMinsValue(typed)).toBe(stored));

  it.each([
    [999, 720],
    [720, 720],
    [-5, 0],
    [0, 0],
    [30, 30],
  ])("%d settles on %d when the field loses the focus", (value, settled) => expect(clampReminderMins(value)).toBe(settled));
});
