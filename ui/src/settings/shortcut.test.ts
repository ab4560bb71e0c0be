import { describe, expect, it } from 'vitest';
import { readShortcut } from './shortcut';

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
    ['other single characters by value', press('-', 'Minus', 'c'), 'Ctrl+-'],
    ['a letter on another layout by its place', press('z', 'KeyY', 'c'), 'Ctrl+Y'],
    ['the Space bar by its code, not a blank', press(' ', 'Space', 'c'), 'Ctrl+Space'],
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
    ['no modifier asks for one', press('g', 'KeyG'), 'no-modifier'],
  ])('%s', (_, e, kind) => {
    expect(readShortcut(e).kind).toBe(kind);
  });
});
