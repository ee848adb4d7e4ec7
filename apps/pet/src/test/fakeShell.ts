// An in-memory stand-in for the native side, answering the commands the
// pages send through `invoke`. Every answer arrives a few macrotasks later, so
// overlapping operations really interleave as they do against the shell.

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export const DATA_DIR = "C:\\Users\\u\\AppData\\Roaming\\Velkamo\\";
export const APP_CONFIG_DIR = "C:\\Users\\u\\AppData\\Roaming\\com.velkamo.desktop";

export function createFakeShell() {
  const files = new Map<string, string>();
  const calls: Call[] = [];
  const stores = new Map<number, { path: string; data: Record<string, unknown> }>();
  const state = {
    autostart: false,
    windows: ["main", "setting"],
    failing: new Set<string>(),
    dirs: new Set<string>(),
    /** Answers of further commands a test gives, by command name. */
    answers: new Map<string, (args: Record<string, unknown>) => unknown>(),
  };
  let nextRid = 1;
  const secrets = new Map<string, string>();
  let nextSecret = 1;

  const delay = (n = 1 + Math.floor(Math.random() * 3)) =>
    new Promise<void>((r) => {
      const step = (left: number) => (left === 0 ? r() : setTimeout(() => step(left - 1), 0));
      step(n);
    });

  async function invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    calls.push({ cmd, args });
    await delay();
    if (state.failing.has(cmd)) throw `${cmd} failed`;
    const answer = state.answers.get(cmd);
    if (answer) return answer(args);
    switch (cmd) {
      case "combine_config_path":
        return DATA_DIR + String(args.config_name);
      case "report_frontend_error":
        return null;
      case "plugin:fs|exists":
        return files.has(args.path as string);
      case "plugin:fs|write_file":
        // Binary files are kept as one character per byte.
        files.set(args.path as string, atob(args.data as string));
        return null;
      case "plugin:fs|read_file": {
        const bytes = files.get(args.path as string);
        if (bytes === undefined) throw "file not found";
        return btoa(bytes);
      }
      case "plugin:fs|mkdir":
        state.dirs.add(args.path as string);
        return null;
      case "plugin:fs|read_text_file": {
        const text = files.get(args.path as string);
        if (text === undefined) throw "file not found";
        return text;
      }
      case "plugin:store|load": {
        const path = args.path as string;
        const text = files.get(path);
        // The native store opens only a file that holds a JSON object.
        let data: unknown = {};
        if (text !== undefined) {
          try {
            data = JSON.parse(text.replace(/^\uFEFF/, ""));
          } catch {
            throw `cannot parse ${path}: not JSON`;
          }
        }
        if (!data || typeof data !== "object" || Array.isArray(data)) throw `cannot parse ${path}: not a JSON object`;
        const rid = nextRid++;
        stores.set(rid, { path, data: data as Record<string, unknown> });
        return rid;
      }
      case "plugin:store|set":
        stores.get(args.rid as number)!.data[args.key as string] = args.value;
        return null;
      case "plugin:store|get": {
        const data = stores.get(args.rid as number)!.data;
        const key = args.key as string;
        return key in data ? [data[key], true] : [null, false];
      }
      case "plugin:store|delete": {
        const data = stores.get(args.rid as number)!.data;
        const had = (args.key as string) in data;
        delete data[args.key as string];
        return had;
      }
      case "plugin:store|keys":
        return Object.keys(stores.get(args.rid as number)!.data);
      case "plugin:path|resolve_directory":
        if (args.directory === "AppConfig") return APP_CONFIG_DIR;
        throw `unknown directory ${String(args.directory)}`;
      case "plugin:path|join":
        return (args.paths as string[]).join("\\");
      case "plugin:fs|remove": {
        const path = args.path as string;
        const inside = [...files.keys()].filter((f) => f === path || f.startsWith(path + "\\"));
        if (inside.length === 0) throw `No such file or directory: ${path}`;
        if (!args.recursive && inside.some((f) => f !== path)) throw "Directory not empty";
        for (const f of inside) files.delete(f);
        return null;
      }
      // The program's protection of credentials, as a reversible stand-in that
      // never leaves the text readable in the value.
      case "protect_text": {
        const text = String(args.text);
        if (text === "") throw "there is nothing to protect";
        const id = `s${nextSecret++}`;
        secrets.set(id, text);
        return `vlk-protected:keyring:${id}`;
      }
      case "reveal_protected_text":
      case "forget_protected_text": {
        const m = /^vlk-protected:keyring:(s\d+)$/.exec(String(args.value));
        if (!m) throw "not a protected text of this program";
        if (cmd === "forget_protected_text") {
          secrets.delete(m[1]);
          return null;
        }
        if (!secrets.has(m[1])) throw "the protected text is not in the secret store";
        return secrets.get(m[1]);
      }
      case "plugin:store|save": {
        const s = stores.get(args.rid as number)!;
        files.set(s.path, JSON.stringify(s.data, null, 2));
        return null;
      }
      case "plugin:autostart|is_enabled":
        return state.autostart;
      case "plugin:autostart|enable":
        state.autostart = true;
        return null;
      case "plugin:autostart|disable":
        state.autostart = false;
        return null;
      case "plugin:log|log":
      case "plugin:event|emit":
      case "plugin:event|listen":
      case "plugin:event|unlisten":
        return null;
      case "plugin:window|get_all_windows":
        return [...state.windows];
      default:
        throw `Command ${cmd} not found`;
    }
  }

  /** Lets every pending answer arrive. */
  async function settle() {
    for (let i = 0; i < 50; i++) await new Promise((r) => setTimeout(r, 0));
  }

  return {
    invoke,
    files,
    calls,
    state,
    secrets,
    settle,
    path: (name: string) => DATA_DIR + name,
    writeJson(name: string, doc: unknown) {
      files.set(DATA_DIR + name, JSON.stringify(doc, null, 2));
      // The native side keeps one store per file: a page's open store sees it too.
      for (const s of stores.values()) if (s.path === DATA_DIR + name) s.data = structuredClone(doc) as Record<string, unknown>;
    },
    readJson(name: string): Record<string, unknown> {
      return JSON.parse(files.get(DATA_DIR + name)!) as Record<string, unknown>;
    },
    logs(level?: "info" | "error") {
      const want = level === "info" ? 3 : level === "error" ? 5 : undefined;
      return calls
        .filter((c) => c.cmd === "plugin:log|log" && (want === undefined || c.args.level === want))
        .map((c) => c.args.message as string);
    },
    callsOf(cmd: string) {
      return calls.filter((c) => c.cmd === cmd);
    },
    reset() {
      files.clear();
      calls.length = 0;
      // A page keeps the stores it opened; they are empty again, like their files.
      for (const s of stores.values()) s.data = {};
      state.autostart = false;
      state.windows = ["main", "setting"];
      state.failing.clear();
      state.answers.clear();
      state.dirs.clear();
      secrets.clear();
    },
  };
}

export type FakeShell = ReturnType<typeof createFakeShell>;

/** The module that replaces `shell/core` in tests. */
export function fakeCore(shell: FakeShell) {
  return {
    invoke: (cmd: string, args?: Record<string, unknown>) => shell.invoke(cmd, args),
    pluginCommand: (plugin: string, cmd: string) => `plugin:${plugin}|${cmd}`,
    isShellPresent: () => true,
    nativeIpc: () => ({
      invoke: shell.invoke,
      addListener: () => 1,
      removeListener: () => true,
    }),
  };
}

/**
 * One fake native side per test file, shared by the mocked module and the test
 * even when a test re-imports modules for fresh module state.
 */
const holder = globalThis as { __fakeShell?: FakeShell };
export const fakeShell: FakeShell = (holder.__fakeShell ??= createFakeShell());

export function fakeCoreModule() {
  return fakeCore(fakeShell);
}
