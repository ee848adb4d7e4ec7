// The lint step checks the direction of imports only; formatting and style are
// left to the compiler and the reviewers.
import { readdirSync } from "node:fs";
import tsParser from "@typescript-eslint/parser";
import importPlugin from "eslint-plugin-import";

const src = new URL("./src/", import.meta.url).pathname;
const features = readdirSync(new URL("features/", `file://${src}`), { withFileTypes: true })
  .filter((d) => d.isDirectory())
  .map((d) => d.name);

// Paths are relative to src/. Imports flow pages → features → lib and shell;
// a feature reaches another only through that feature's index.ts; pure logic
// in a feature's model/ stays free of the shell and of what touches it.
const zones = [
  { target: "./pages", from: "./app", message: "Pages are composed by app/, never the other way round." },
  { target: "./features", from: ["./app", "./pages"], message: "Features sit below pages and app/." },
  { target: "./lib", from: ["./app", "./pages", "./features"], message: "lib/ sits below features and pages." },
  {
    target: "./shell",
    from: ["./app", "./pages", "./features", "./lib"],
    message: "shell/ holds the native bindings only.",
  },
  ...features.flatMap((name) => [
    {
      target: ["./app", "./pages"],
      from: `./features/${name}`,
      except: ["./index.ts"],
      message: `Use the feature "${name}" through its index.ts.`,
    },
    ...features
      .filter((other) => other !== name)
      .map((other) => ({
        target: `./features/${name}`,
        from: `./features/${other}`,
        except: ["./index.ts"],
        message: `Use the feature "${other}" through its index.ts.`,
      })),
    {
      target: `./features/${name}/model`,
      from: ["./shell", "./lib", `./features/${name}/api`, `./features/${name}/hooks`, `./features/${name}/components`],
      message: "model/ is pure logic: clock, random, frames and renderer come in as arguments.",
    },
  ]),
];

const notInTests = {
  target: "./",
  from: "./test",
  message: "Test fixtures are for tests only.",
};

export default [
  { ignores: ["dist/**", "node_modules/**"] },
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { parser: tsParser, ecmaVersion: "latest", sourceType: "module" },
    plugins: { import: importPlugin },
    settings: { "import/resolver": { node: { extensions: [".ts", ".tsx", ".js"] } } },
    rules: {
      "import/no-restricted-paths": ["error", { basePath: src, zones: [...zones, notInTests] }],
    },
  },
  {
    files: ["src/**/*.test.{ts,tsx}", "src/test/**"],
    rules: { "import/no-restricted-paths": ["error", { basePath: src, zones }] },
  },
  {
    // Every native command has one typed function in shell/commands.ts.
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/shell/**"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              group: ["**/shell/core"],
              importNames: ["invoke"],
              message: "Call native commands through shell/commands.ts (one typed function per command).",
            },
          ],
        },
      ],
    },
  },
  {
    files: ["src/features/*/model/**"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              group: ["react", "react-dom", "react-dom/*", "react-i18next", "react-router-dom", "@mantine/*", "@tanstack/*", "zustand"],
              message: "model/ is pure logic: no React or DOM-bound modules (use zustand/vanilla for a store).",
            },
          ],
        },
      ],
      "no-restricted-globals": [
        "error",
        ...[
          "window",
          "document",
          "localStorage",
          "sessionStorage",
          "navigator",
          "location",
          "requestAnimationFrame",
          "cancelAnimationFrame",
          "fetch",
          "XMLHttpRequest",
          "WebSocket",
          "Audio",
          "Image",
        ].map((name) => ({ name, message: "model/ is pure logic: pass what it needs in as an argument." })),
      ],
    },
  },
];
