import { describe, expect, it } from 'vitest';
import {
  QUICK_ITEMS,
  STYLE_CATALOGUE,
  findFolded,
  moreCount,
  renderCost,
  toggle_style_phrase,
} from './styles';

const item = (label: string) => STYLE_CATALOGUE.flatMap((g) => g.items).find((i) => i.label === label)!;
const DAYLIGHT = 'soft natural daylight';
const JAPANDI = item('Japandi').phrase;

describe('catalogue', () => {
  it('holds five groups of 43 items with distinct phrases, and the quick styles in order', () => {
    expect(STYLE_CATALOGUE.map((g) => [g.name, g.items.length])).toEqual([
      ['Style', 18],
      ['Light', 7],
      ['Materials', 8],
      ['Mood', 6],
      ['Photo', 4],
    ]);
    const phrases = STYLE_CATALOGUE.flatMap((g) => g.items.map((i) => i.phrase.toLowerCase()));
    expect(new Set(phrases).size).toBe(43);
    // No phrase may contain another, or toggling one would cut into the other.
    for (const a of phrases) for (const b of phrases) if (a !== b) expect(a.includes(b), `${a} ⊃ ${b}`).toBe(false);
    expect(QUICK_ITEMS.map((i) => i.label)).toEqual(['Natural daylight', 'Warm evening light', 'Japandi']);
  });
});

describe('toggle_style_phrase', () => {
  it.each([
    ['empty prompt: phrase with a capital', '', 'Natural daylight', 'Soft natural daylight'],
    ['toggling the capitalised phrase off', 'Soft natural daylight', 'Natural daylight', ''],
    ['blank-only prompt counts as empty', '  \n ', 'Natural daylight', 'Soft natural daylight'],
    ['trailing full stop goes', 'Cosy room.', 'Japandi', `Cosy room, ${JAPANDI}`],
    ['trailing commas, semicolons and line breaks go', 'Cosy room ;,\n', 'Natural daylight', `Cosy room, ${DAYLIGHT}`],
    ['from the middle', `A, ${DAYLIGHT}, B`, 'Natural daylight', 'A, B'],
    ['from the start', `${DAYLIGHT}, A, B`, 'Natural daylight', 'A, B'],
    ['from the end', `A, B, ${DAYLIGHT}`, 'Natural daylight', 'A, B'],
    ['typed by hand in other case', `A, SOFT Natural DAYLIGHT, B`, 'Natural daylight', 'A, B'],
    ['only the first occurrence', `${DAYLIGHT}, x, ${DAYLIGHT}`, 'Natural daylight', `x, ${DAYLIGHT}`],
    ['line breaks around it fold into one blank', `A,\n${DAYLIGHT},\n\nB`, 'Natural daylight', 'A, B'],
    ['regular expression characters are plain text', 'a (b)* [c]', 'Oak + linen', 'a (b)* [c], light oak and natural linen'],
    ['phrase with + removed', 'x, light oak and natural linen', 'Oak + linen', 'x'],
  ])('%s', (_, prompt, label, want) => {
    expect(toggle_style_phrase(prompt, item(label))).toBe(want);
  });

  it('cuts the right characters where lower-casing makes the prompt longer', () => {
    // İ lower-cases to two code units: a cut found in the lower-cased text
    // would land one character early.
    const prompt = `İİ Kitchen, ${DAYLIGHT}, brass taps`;
    expect(toggle_style_phrase(prompt, item('Natural daylight'))).toBe('İİ Kitchen, brass taps');
    expect(findFolded('İx', 'X')).toEqual([1, 2]);
    // A match that would start inside one character's lower case is no match.
    expect(findFolded('İ', '\u0307')).toBeNull();
  });
});

describe('moreCount and renderCost', () => {
  it('counts only catalogue phrases outside the quick styles', () => {
    const prompt = `Kitchen, ${DAYLIGHT}, ${JAPANDI}, light oak and natural linen, COSY, inviting atmosphere with soft textiles`;
    expect(moreCount(prompt)).toBe(2);
    expect(moreCount('')).toBe(0);
  });

  it.each([
    ['4k', 3, 27],
    ['2k', 1, 5],
    ['1080p', 4, 20],
    ['4k', 0, 9],
    ['8k', 2, 10],
    ['constructor', 1, 5],
    ['2k', Number.NaN, 5],
  ])('%s × %s versions costs %s', (res, options, cost) => {
    expect(renderCost(res, options)).toBe(cost);
  });
});
