// The page and the program's dispatcher keep one list of commands between
// them: every command the page calls must exist natively, and every native
// command must be one the page calls, or be listed here as native-only.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { NativeApi } from './api';

const TOP = join(import.meta.dirname, '..', '..', '..');

// Dispatcher commands no page calls on purpose (none today).
const NATIVE_ONLY: string[] = [];

/** The names in the dispatcher's command table, as its source declares them. */
function dispatcherCommands(): string[] {
  const source = readFileSync(join(TOP, 'src', 'app', 'dispatcher.cpp'), 'utf8');
  const table = /std::array<Command,\s*(\d+)>\s*COMMANDS\s*=\s*\{\{([\s\S]*?)\n\}\};/.exec(source);
  if (!table) throw new Error('dispatcher.cpp holds no COMMANDS table of the known form');
  const names = [...table[2].matchAll(/^\s{4}\{"([a-z_]+)",/gm)].map((m) => m[1]);
  // The table's declared size guards the reading: an entry it missed would show here.
  expect(names).toHaveLength(Number(table[1]));
  return names;
}

/** The commands the page sends, found by calling every wrapper once. */
function pageCommands(): string[] {
  const sent: string[] = [];
  window.__KAVELO_IPC__ = { postMessage: (text) => void sent.push(JSON.parse(text).cmd) };
  for (const [name, wrapper] of Object.entries(NativeApi)) {
    const before = sent.length;
    // An https address passes the page's own checks (openUrl's); no reply ever comes.
    void (wrapper as (...args: unknown[]) => Promise<unknown>)('https://kavelo.example/', 'https://kavelo.example/').catch(() => {});
    if (sent.length !== before + 1) throw new Error(`NativeApi.${name} sent ${sent.length - before} calls`);
  }
  return sent;
}

afterEach(() => {
  delete window.__KAVELO_IPC__;
});

describe('command list', () => {
  it('is the same on the page and in the dispatcher, both ways', () => {
    const page = pageCommands();
    const native = dispatcherCommands();
    expect(new Set(page).size).toBe(page.length);
    expect(new Set(native).size).toBe(native.length);
    expect(page.filter((c) => !native.includes(c))).toEqual([]);
    expect(native.filter((c) => !page.includes(c) && !NATIVE_ONLY.includes(c))).toEqual([]);
    expect(NATIVE_ONLY.filter((c) => page.includes(c) || !native.includes(c))).toEqual([]);
  });

  it('reaches the bridge only through the typed wrappers', () => {
    const direct: string[] = [];
    const walk = (dir: string) => {
      for (const entry of readdirSync(dir, { withFileTypes: true })) {
        const path = join(dir, entry.name);
        if (entry.isDirectory()) walk(path);
        else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !path.includes(join('src', 'native'))) {
          if (/\bbridge\s*\.\s*call\b|__KAVELO_IPC__/.test(readFileSync(path, 'utf8'))) direct.push(path);
        }
      }
    };
    walk(join(TOP, 'ui', 'src'));
    expect(direct).toEqual([]);
  });
});
