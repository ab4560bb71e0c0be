// How the shortcut recorder names a key press.
import SHORTCUT_KEYS from './shortcut-keys.json';

export type KeyRead =
  | { kind: 'stop' }
  | { kind: 'ignore' }
  | { kind: 'no-modifier' }
  | { kind: 'unsupported' }
  | { kind: 'done'; text: string };

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'OS', 'AltGraph']);

/**
 * Physical key code to the name the native shortcut parser reads. Keys are
 * named by their place, not by what they type, so Shift+5 stays 5 and
 * Shift+; stays ; (the global shortcut grabs the key itself). The native side
 * reads the same table in its tests; a key outside it is refused here, before
 * anything changes.
 */
const KEY_NAMES = new Map<string, string>(SHORTCUT_KEYS as [string, string][]);

/** Reads one key press while recording. The Windows key is never named. */
export function readShortcut(e: KeyPress): KeyRead {
  if (e.key === 'Escape') return { kind: 'stop' };
  if (MODIFIER_KEYS.has(e.key)) return { kind: 'ignore' };
  const mods = [e.ctrlKey && 'Ctrl', e.altKey && 'Alt', e.shiftKey && 'Shift'].filter(Boolean) as string[];
  if (mods.length === 0) return { kind: 'no-modifier' };
  const name = KEY_NAMES.get(e.code);
  if (name === undefined) return { kind: 'unsupported' };
  return { kind: 'done', text: [...mods, name].join('+') };
}

export const NO_MODIFIER_TEXT = 'Use Ctrl, Alt or Shift with a key, e.g. Ctrl+Alt+G.';
export const UNSUPPORTED_KEY_TEXT =
  "This key can't be part of the shortcut. Use a letter, a digit, an F key or another key of a standard keyboard.";
