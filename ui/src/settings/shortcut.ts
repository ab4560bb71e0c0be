// How the shortcut recorder names a key press.

export type KeyRead =
  | { kind: 'stop' }
  | { kind: 'ignore' }
  | { kind: 'no-modifier' }
  | { kind: 'done'; text: string };

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'OS']);

/** The key's name: its physical letter or digit, so Shift+5 stays 5, not %. */
function keyName(e: KeyPress): string {
  if (e.code.startsWith('Key') && e.code.length > 3) return e.code.slice(3);
  if (e.code.startsWith('Digit') && e.code.length > 5) return e.code.slice(5);
  // The Space bar's value is a blank; its code names it.
  if ([...e.key].length === 1 && e.key.trim() !== '') return e.key.toUpperCase();
  return e.code;
}

/** Reads one key press while recording. The Windows key is never named. */
export function readShortcut(e: KeyPress): KeyRead {
  if (e.key === 'Escape') return { kind: 'stop' };
  if (MODIFIER_KEYS.has(e.key)) return { kind: 'ignore' };
  const mods = [e.ctrlKey && 'Ctrl', e.altKey && 'Alt', e.shiftKey && 'Shift'].filter(Boolean) as string[];
  if (mods.length === 0) return { kind: 'no-modifier' };
  return { kind: 'done', text: [...mods, keyName(e)].join('+') };
}

export const NO_MODIFIER_TEXT = 'Use Ctrl, Alt or Shift with a key, e.g. Ctrl+Alt+G.';
