import { render, screen } from "@testing-library/react";
import { I18nextProvider, useTranslation } from "react-i18next";
import { i18n, mergeLocales } from "../lib/i18n";
import { featureLocales, initTranslations, translationTables } from "./translations";

initTranslations();

const placeholders = (text: string) => [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();

describe("translation tables", () => {
  const languages = Object.keys(translationTables) as Array<keyof typeof translationTables>;
  const enKeys = Object.keys(translationTables.en).sort();

  it("hold the same keys in English, Chinese and Japanese", () => {
    expect(enKeys.length).toBe(259);
    for (const lang of languages) expect(Object.keys(translationTables[lang]).sort()).toEqual(enKeys);
  });

  it.each(Object.entries(featureLocales))("of the feature %s hold the same keys in every language", (_name, set) => {
    const keys = Object.keys(set.en).sort();
    expect(keys.length).toBeGreaterThan(0);
    expect(Object.keys(set.zh).sort()).toEqual(keys);
    expect(Object.keys(set.ja).sort()).toEqual(keys);
  });

  it("refuse a key that two features define", () => {
    const a = { en: { "x.one": "1" }, zh: { "x.one": "1" }, ja: { "x.one": "1" } };
    const b = { en: { "x.two": "2" }, zh: { "x.two": "2" }, ja: { "x.one": "2", "x.two": "2" } };
    expect(() => mergeLocales([a, b])).toThrow('translation key "x.one" is defined twice (ja)');
    expect(mergeLocales([a, { en: {}, zh: {}, ja: {} }])).toEqual(a);
  });

  it("use the same placeholders for a key in every language", () => {
    const mismatches = enKeys.flatMap((key) => {
      const want = placeholders(translationTables.en[key as keyof typeof translationTables.en]);
      return languages
        .filter((l) => placeholders(translationTables[l][key as keyof typeof translationTables.en]).join() !== want.join())
        .map((l) => `${l}:${key}`);
    });
    expect(mismatches).toEqual([]);
  });

  it("use only the known placeholder names, and no empty texts", () => {
    const known = new Set(["version", "email", "time", "n", "year", "h", "lv", "name", "msg", "downloaded", "total"]);
    for (const lang of languages) {
      for (const text of Object.values(translationTables[lang])) {
        expect(text.trim()).not.toBe("");
        for (const name of placeholders(text)) expect(known).toContain(name);
      }
    }
  });

  const range = (n: number) => Array.from({ length: n }, (_, i) => String(i));
  const builtKeys = [
    ...range(8).map((i) => `bubble.${i}`),
    ...range(4).map((i) => `bubble.close.${i}`),
    ...range(4).map((i) => `bubble.click.${i}`),
    ...["petting", "headpat", "music"].flatMap((g) => range(3).map((i) => `bubble.${g}.${i}`)),
    ...["water", "snack"].map((k) => `bubble.feed.${k}`),
    ...["newyear", "valentine", "children", "christmas"].map((k) => `bubble.holiday.${k}`),
    ...["days7", "days30", "days100", "inter100", "inter500", "feed10", "headpat20", "petting10"].map((k) => `achv.${k}`),
    ...["updateServiceUnavailable", "updateNetworkFailed"].map((k) => `settings.${k}`),
  ];

  it.each(["en", "zh", "ja"] as const)("has every key built at run time in %s", (lang) => {
    const missing = builtKeys.filter((k) => !(k in translationTables[lang]));
    expect(missing).toEqual([]);
  });
});

describe("lookup", () => {
  afterEach(async () => {
    await i18n.changeLanguage("en");
  });

  it("takes dotted keys whole and fills placeholders per language", async () => {
    await i18n.changeLanguage("zh");
    expect(i18n.t("bubble.close.0")).toBe("和你在一起的每一天都是好日子。");
    expect(i18n.t("settings.companionLevel", { lv: 3 })).toBe("亲密度 Lv3");
    await i18n.changeLanguage("ja");
    expect(i18n.t("settings.updateDownloadingWithTotal", { downloaded: 2.5, total: 10 })).toBe(
      "更新をダウンロード中：2.5 / 10 MB。",
    );
    expect(i18n.t("settings.companionInteractions", { n: 1 })).toBe("ふれあい 1 回");
  });

  it("falls back to English, then to the default, then to the key", async () => {
    i18n.addResource("en", "translation", "only.english", "English only");
    await i18n.changeLanguage("ja");
    expect(i18n.t("only.english")).toBe("English only");
    expect(i18n.t("settings.Some odd failure", { defaultValue: "Some odd failure" })).toBe("Some odd failure");
    expect(i18n.t("bubble.99")).toBe("bubble.99");
  });

  it("keeps a placeholder without a value, and empties one whose value is undefined", () => {
    expect(i18n.t("bubble.birthday")).toBe("Happy birthday, {{name}}! Have a wonderful day!");
    expect(i18n.t("bubble.birthday", { name: undefined })).toBe("Happy birthday, ! Have a wonderful day!");
  });

  it("inserts values without escaping and pages show them as plain text", () => {
    const name = `<img src=x onerror="alert(1)"> & "Tom's"`;
    expect(i18n.t("bubble.birthday", { name })).toBe(`Happy birthday, ${name}! Have a wonderful day!`);

    function Greeting() {
      const { t } = useTranslation();
      return <p data-testid="greeting">{t("settings.signedInAs", { email: "<b>a@b.c</b>" })}</p>;
    }
    render(
      <I18nextProvider i18n={i18n}>
        <Greeting />
      </I18nextProvider>,
    );
    const p = screen.getByTestId("greeting");
    expect(p.textContent).toBe("Signed in as <b>a@b.c</b>");
    expect(p.querySelector("b")).toBeNull();
  });
});
