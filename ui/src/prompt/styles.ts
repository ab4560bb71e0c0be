// The catalogue of ready-made prompt phrases and how a phrase goes into or
// out of a prompt.

export interface StyleItem {
  label: string;
  phrase: string;
}

export interface StyleGroup {
  name: string;
  items: StyleItem[];
}

const group = (name: string, rows: [string, string][]): StyleGroup => ({
  name,
  items: rows.map(([label, phrase]) => ({ label, phrase })),
});

export const STYLE_CATALOGUE: readonly StyleGroup[] = [
  group('Style', [
    ['Scandinavian', 'Scandinavian style: pale oak, white walls, wool and linen, simple functional furniture'],
    ['Japandi', 'Japandi style: light oak, linen, low furniture, muted earth tones, calm and uncluttered'],
    ['Warm minimal', 'warm minimal style: few pieces, soft neutral tones, natural textures'],
    ['Mid-century modern', 'mid-century modern style: teak furniture, tapered legs, mustard and olive accents'],
    ['Contemporary', 'contemporary style: clean lines, neutral palette, subtle metal accents'],
    ['Industrial', 'industrial style: exposed brick, black steel, concrete floor, Edison bulbs'],
    ['Mediterranean', 'Mediterranean style: white lime walls, terracotta floor, arches, blue accents'],
    ['Coastal', 'coastal style: white and sand tones, light wood, linen, soft blue accents'],
    ['Modern farmhouse', 'modern farmhouse style: white shiplap, black fittings, rustic wood beams'],
    ['Bohemian', 'bohemian style: layered rugs, plants, rattan, warm patterned textiles'],
    ['Art Deco', 'Art Deco style: geometric patterns, brass, velvet, rich jewel tones'],
    ['Wabi-sabi', 'wabi-sabi style: raw plaster, weathered wood, imperfect handmade objects'],
    ['Biophilic', 'biophilic design: abundant indoor plants, natural timber and stone, daylight, green views'],
    ['Luxury hotel', 'luxury hotel style: rich materials, layered lighting, tailored upholstery'],
    ['Parisian', 'Parisian style: herringbone parquet, ornate mouldings, marble fireplace'],
    ['Brutalist', 'brutalist style: board-formed concrete, bold massing, monolithic furniture'],
    ['Tropical modern', 'tropical modern style: teak, open louvres, lush greenery, stone floors'],
    ['Classic', 'classic style: panelled walls, symmetrical layout, traditional furniture'],
  ]),
  group('Light', [
    ['Natural daylight', 'soft natural daylight'],
    ['Morning sun', 'low morning sun with long soft shadows'],
    ['Golden hour', 'warm golden hour sunlight'],
    ['Warm evening light', 'warm evening light from lamps and pendants'],
    ['Overcast', 'soft overcast light, no harsh shadows'],
    ['Night interior', 'night interior, dark windows, warm artificial lighting'],
    ['Dramatic shadows', 'dramatic light with strong shadows'],
  ]),
  group('Materials', [
    ['Oak + linen', 'light oak and natural linen'],
    ['Walnut + leather', 'dark walnut and cognac leather'],
    ['Terrazzo + brass', 'terrazzo floor and brushed brass details'],
    ['Marble + stone', 'polished marble and natural stone'],
    ['Concrete + steel', 'polished concrete and black steel'],
    ['Rattan + cane', 'rattan and woven cane furniture'],
    ['Lime plaster', 'textured lime plaster walls'],
    ['Green glazed tile', 'green glazed ceramic tiles'],
  ]),
  group('Mood', [
    ['Bright + airy', 'bright and airy, light colours'],
    ['Moody dark palette', 'moody dark colour palette'],
    ['Cosy', 'cosy, inviting atmosphere with soft textiles'],
    ['Lots of plants', 'lots of indoor plants'],
    ['Styled + lived-in', 'styled and lived-in, books and everyday objects'],
    ['Empty + clean', 'uncluttered, no small decor objects'],
  ]),
  group('Photo', [
    ['Architectural photo', 'professional architectural photograph, 24 mm lens, vertical lines straight'],
    ['Editorial', 'editorial interior photograph, magazine styling'],
    ['Real estate', 'bright real estate photograph, wide angle'],
    ['Close-up detail', 'close-up detail shot, shallow depth of field'],
  ]),
];

export const QUICK_STYLES: readonly string[] = ['Natural daylight', 'Warm evening light', 'Japandi'];

const ALL_ITEMS = STYLE_CATALOGUE.flatMap((g) => g.items);

/** The catalogue items shown as chips beside the prompt, in order. */
export const QUICK_ITEMS: readonly StyleItem[] = QUICK_STYLES.flatMap((label) =>
  ALL_ITEMS.filter((i) => i.label === label),
);

/**
 * Where `needle` first occurs in `text` ignoring letter case, as [start, end)
 * in `text`, or null. Each character is lower-cased on its own and mapped back,
 * so a character whose lower case is longer (İ) cannot shift the cut.
 */
export function findFolded(text: string, needle: string): [number, number] | null {
  const want = needle.toLowerCase();
  let folded = '';
  // starts[k]: the index in text of the character that produced folded[k].
  const starts: number[] = [];
  const bounds = new Set<number>();
  for (let i = 0; i < text.length; ) {
    const ch = String.fromCodePoint(text.codePointAt(i)!);
    const low = ch.toLowerCase();
    bounds.add(folded.length);
    for (let k = 0; k < low.length; k++) starts.push(i);
    folded += low;
    i += ch.length;
  }
  bounds.add(folded.length);
  starts.push(text.length);
  for (let at = folded.indexOf(want); at >= 0; at = folded.indexOf(want, at + 1)) {
    const end = at + want.length;
    if (bounds.has(at) && bounds.has(end)) return [starts[at], starts[end]];
  }
  return null;
}

/** Whether the prompt already holds the phrase, in any letter case. */
export const hasPhrase = (prompt: string, phrase: string) => findFolded(prompt, phrase) !== null;

/** Adds the item's phrase to the prompt, or cuts it out when it is there. */
export function toggle_style_phrase(prompt: string, item: StyleItem): string {
  const t = prompt.trim();
  const found = findFolded(t, item.phrase);
  if (found) {
    let out = t.slice(0, found[0]) + t.slice(found[1]);
    // Close the gap the phrase leaves between its neighbours' commas.
    for (let prev = ''; prev !== out; ) {
      prev = out;
      out = out.replace(/\s*,\s*,/g, ',');
    }
    return out
      .replace(/^[\s,.]+/, '')
      .replace(/[\s,]+$/, '')
      .replace(/\s{2,}/g, ' ');
  }
  if (t === '') {
    const first = String.fromCodePoint(item.phrase.codePointAt(0) ?? 32);
    return item.phrase ? first.toUpperCase() + item.phrase.slice(first.length) : '';
  }
  return `${t.replace(/[.,;\s]+$/, '')}, ${item.phrase}`;
}

/** How many catalogue items outside the quick styles the prompt holds. */
export function moreCount(prompt: string): number {
  return ALL_ITEMS.filter((i) => !QUICK_STYLES.includes(i.label) && hasPhrase(prompt, i.phrase)).length;
}

export const CREDIT_COSTS = {
  image: { '1080p': 5, '2k': 5, '4k': 9 } as Readonly<Record<string, number>>,
  videoPerSecond: 6,
};

/** The price of one version at a render size; a size without a price counts 5. */
export const imagePrice = (resolution: string) =>
  Object.hasOwn(CREDIT_COSTS.image, resolution) ? CREDIT_COSTS.image[resolution] : 5;

/** Credits a render is shown to cost: the size's price for each version, at least one. */
export function renderCost(resolution: string, options: unknown): number {
  const n = typeof options === 'number' && Number.isFinite(options) ? options : 1;
  return imagePrice(resolution) * Math.max(1, n);
}

export const VIDEO_ASPECTS: readonly string[] = ['16:9', '9:16'];
export const videoAllowed = (aspect: string) => VIDEO_ASPECTS.includes(aspect);
