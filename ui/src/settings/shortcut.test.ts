import { describe, expect, it } from 'vitest';
import { readShortcut } from './shortcut';
import SHORTCUT_KEYS from './shortcut-keys.json';

const press = (key: string, code: string, mods = '') => ({
  key,
  code,
  ctrlKey: mods.includes('c'),
  altKey: mods.includes('a'),
  shiftKey: mods.includes('s'),
});

describe('readShortcut', () => {
  it.each([
    ['Ctrl+Alt+G', press('g', 'KeyG', 'ca'), 'Ctrl+Alt+G'],
    ['modifier order is fixed', press('G', 'KeyG', 'sac'), 'Ctrl+Alt+Shift+G'],
    ['shifted digit keeps the digit', press('%', 'Digit5', 'cs'), 'Ctrl+Shift+5'],
    ['a function key by its code', press('F5', 'F5', 'a'), 'Alt+F5'],
    ['an arrow by its code', press('ArrowUp', 'ArrowUp', 'c'), 'Ctrl+ArrowUp'],
    ['punctuation by its place', press('-', 'Minus', 'c'), 'Ctrl+-'],
    ['shifted punctuation keeps the unshifted name', press(':', 'Semicolon', 'cs'), 'Ctrl+Shift+;'],
    ['a letter of another layout on a punctuation key', press('É', 'Quote', 'cas'), "Ctrl+Alt+Shift+'"],
    ['a letter on another layout by its place', press('z', 'KeyY', 'c'), 'Ctrl+Y'],
    ['the Space bar by its code, not a blank', press(' ', 'Space', 'c'), 'Ctrl+Space'],
    ['a keypad digit', press('5', 'Numpad5', 'ca'), 'Ctrl+Alt+Numpad5'],
  ])('%s', (_, e, text) => {
    expect(readShortcut(e)).toEqual({ kind: 'done', text });
  });

  it('a held Windows key is left out', () => {
    expect(readShortcut({ ...press('g', 'KeyG', 'c'), metaKey: true } as never)).toEqual({ kind: 'done', text: 'Ctrl+G' });
  });

  it.each([
    ['Escape stops', press('Escape', 'Escape', 'c'), 'stop'],
    ['a modifier alone is ignored', press('Control', 'ControlLeft', 'c'), 'ignore'],
    ['the Windows key alone is ignored', press('Meta', 'MetaLeft'), 'ignore'],
    ['AltGr alone is ignored', press('AltGraph', 'AltRight', 'ca'), 'ignore'],
    ['no modifier asks for one', press('g', 'KeyG'), 'no-modifier'],
    // Keys the native parser or the global grab cannot take are refused here.
    ['the extra key of ISO keyboards', press('<', 'IntlBackslash', 'c'), 'unsupported'],
    ['a media key', press('AudioVolumeUp', 'AudioVolumeUp', 'c'), 'unsupported'],
    ['a key the browser cannot place', press('Unidentified', '', 'ca'), 'unsupported'],
    ['a lock key', press('CapsLock', 'CapsLock', 'c'), 'unsupported'],
    ['a keypad key outside the table', press('=', 'NumpadEqual', 'c'), 'unsupported'],
  ])('%s', (_, e, kind) => {
    expect(readShortcut(e).kind).toBe(kind);
  });

  // The native tests parse and grab every name of this table.
  it('names every key of the shared table by its table name and nothing else', () => {
    for (const [code, name] of SHORTCUT_KEYS as [string, string][]) {
      expect(readShortcut(press('x', code, 'ca'))).toEqual({ kind: 'done', text: `Ctrl+Alt+${name}` });
    }
  });
});
