import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it, inject } from 'vitest';
import { listFiles, scriptHash } from './server';

describe('production build', () => {
  const dir = inject('distDir');
  const files = listFiles(dir);

  it('holds the page, its entry script and each screen\'s own, one stylesheet, the logo and 50 fonts', () => {
    const isFont = (f: string) => f.startsWith('/assets/') && /-normal-[\w-]{8}\.woff2?$/.test(f);
    const other = files.filter((f) => !isFont(f) && !f.endsWith('.js'));
    expect(other).toEqual([
      expect.stringMatching(/^\/assets\/index-[\w-]{8}\.css$/),
      '/index.html',
      '/logo.png',
    ]);
    // The entry, and one script per screen that a window loads on its own;
    // what two screens share comes in further chunks under /assets/.
    const scripts = files.filter((f) => f.endsWith('.js'));
    expect(scripts.every((f) => /^\/assets\/[\w-]+-[\w-]{8}\.js$/.test(f))).toBe(true);
    for (const name of ['index', 'MainWindow', 'MainLayout', 'MiniCaptureBar']) {
      expect(scripts.filter((f) => new RegExp(`^/assets/${name}-[\\w-]{8}\\.js$`).test(f))).toHaveLength(1);
    }
    const faces = files
      .filter((f) => f.endsWith('.woff2') || f.endsWith('.woff'))
      .map((f) => f.replace(/^\/assets\//, '').replace(/-[\w-]{8}(\.woff2?)$/, '$1'));
    const expected: string[] = [];
    const add = (family: string, subsets: string[], weights: number[]) => {
      for (const s of subsets) for (const w of weights) for (const ext of ['woff', 'woff2']) {
        expected.push(`${family}-${s}-${w}-normal.${ext}`);
      }
    };
    add('jost', ['cyrillic', 'latin', 'latin-ext'], [300, 400, 500, 600]);
    add('ibm-plex-mono', ['cyrillic', 'cyrillic-ext', 'latin', 'latin-ext', 'vietnamese'], [400, 500]);
    add('poiret-one', ['cyrillic', 'latin', 'latin-ext'], [400]);
    expect(faces.sort()).toEqual(expected.sort());
    expect(faces).toHaveLength(50);
  });

  it('loads its script as a module and its stylesheet, around an empty root', () => {
    const html = readFileSync(join(dir, 'index.html'), 'utf8');
    expect(html).toMatch(/<html lang="en">/);
    expect(html).toMatch(/<meta charset="UTF-8"/);
    expect(html).toMatch(/<title>Kavelo<\/title>/);
    expect(html).toMatch(/<script type="module" crossorigin src="\/assets\/index-[\w-]{8}\.js"><\/script>/);
    expect(html).toMatch(/<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]{8}\.css">/);
    expect(html).toMatch(/<div id="root"><\/div>/);
    expect(html).not.toMatch(/<script(?![^>]*src=)/);
    expect(scriptHash(dir)).toMatch(/^'sha256-[A-Za-z0-9+/]{43}='$/);
  });

  it('has a 405 x 394 RGBA logo', () => {
    const png = readFileSync(join(dir, 'logo.png'));
    expect([png.readUInt32BE(16), png.readUInt32BE(20), png[25]]).toEqual([405, 394, 6]);
  });
});
