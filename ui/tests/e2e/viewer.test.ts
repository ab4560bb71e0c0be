import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, fail, ok, screenshot, useHarness } from './harness';
import { mainHandlers, openMain, setHandler, source, toastTexts } from './main-fixtures';

const t = useHarness();

const KEY = 'kavelo.versions.v1';
const img = (n: number) => `https://img.test/r${n}.jpg`;
const V1 = { imageId: 'i1', imageUrl: img(1), at: 1_700_000_000_001 };
const V2 = { imageId: 'i2', imageUrl: img(2), at: 1_700_000_000_002 };
const VIDEO = { imageId: 'i2', imageUrl: img(2), videoUrl: 'https://img.test/v.mp4', at: 1_700_000_000_010 };

/** Puts a value into the page's local storage before the page starts. */
const stored = (text: string) => (page: Page) =>
  page.addInitScript(([k, v]) => localStorage.setItem(k, v), [KEY, text] as const);

const tab = (page: Page, name: string) => page.getByRole('tab', { name, exact: true });
const stageKind = (page: Page) =>
  page.getByTestId('stage').evaluate((el) => {
    const child = el.querySelector('[data-testid]');
    return child?.getAttribute('data-testid') ?? 'empty';
  });
const captureAddress = (id: string) =>
  `asset://localhost/${encodeURIComponent(`/home/u/.config/Kavelo/captures/${id}.jpg`)}?v=1700000000000`;

describe('viewer', () => {
  it('tabs: the source alone until a version exists, then the chosen tab; a video shows under compare', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([source('a'), source('b')]), {
      before: stored(JSON.stringify({ a: [VIDEO, V2, V1], gone: [V1] })),
    }));
    const { page } = open;
    // a is selected and its newest version is the video.
    await page.getByTestId('versions').waitFor();
    expect(await stageKind(page)).toBe('stage-video');
    expect(await page.getByTestId('stage-video').getAttribute('src')).toBe(VIDEO.videoUrl);
    expect(await page.getByTestId('versions').getByRole('button').count()).toBe(3);
    expect(await page.getByTestId('versions').getByText('VIDEO').count()).toBe(1);

    await page.getByTestId('versions').getByRole('button').nth(2).click();
    expect(await stageKind(page)).toBe('compare');
    const pics = page.getByTestId('compare').locator('img');
    expect(await pics.evaluateAll((els) => els.map((e) => e.getAttribute('src')))).toEqual([captureAddress('a'), img(1)]);
    // Only the picked record is marked, not the one that shares its address.
    expect(await page.getByTestId('versions').locator('[aria-pressed="true"]').count()).toBe(1);
    expect(await page.getByTestId('versions').getByRole('button').nth(2).getAttribute('aria-pressed')).toBe('true');

    await tab(page, 'render').click();
    expect(await stageKind(page)).toBe('stage-render');
    await tab(page, 'source').click();
    expect(await page.getByTestId('stage-source').getAttribute('src')).toBe(captureAddress('a'));

    // b has no versions: only "source" can be chosen, and the stage shows its capture.
    await page.locator('[data-source="b"]').click();
    await page.getByTestId('versions').waitFor({ state: 'detached' });
    expect(await tab(page, 'compare').isDisabled()).toBe(true);
    expect(await tab(page, 'render').isDisabled()).toBe(true);
    expect(await tab(page, 'source').getAttribute('aria-selected')).toBe('true');
    expect(await stageKind(page)).toBe('stage-source');
  });

  it.each([
    ['not JSON', '{"a": [{"imageUrl"'],
    ['not a map', '"hello"'],
  ])('a stored value that is %s reads as no versions', async (_name, text) => {
    const open = (t.open = await openMain(t.h, mainHandlers([source('a')]), { before: stored(text) }));
    const { page } = open;
    await page.getByTestId('stage-source').waitFor();
    expect(await page.getByTestId('versions').count()).toBe(0);
    // Nothing is written back until something changes.
    expect(await page.evaluate((k) => localStorage.getItem(k), KEY)).toBe(text);
  });

  it('the compare slider follows the pointer while the button is held, anywhere in the window', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([source('a')]), { before: stored(JSON.stringify({ a: [V1] })) }));
    const { page } = open;
    const slider = page.getByTestId('compare');
    const split = async () => Number(await slider.getAttribute('data-split'));
    expect(await split()).toBe(50);
    const box = (await slider.boundingBox())!;
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width * 0.25, y);
    await page.mouse.down();
    expect(await split()).toBeCloseTo(25, 0);
    // Past the left edge holds at 0, past the right at 100.
    await page.mouse.move(box.x - 200, y);
    expect(await split()).toBe(0);
    await page.mouse.move(box.x + box.width + 100, 10);
    expect(await split()).toBe(100);
    await page.mouse.up();
    await page.mouse.move(box.x + box.width * 0.5, y);
    expect(await split()).toBe(100);
    expect(await slider.locator('img').nth(1).getAttribute('style')).toContain('inset(0px 0px 0px 100%)');
  });

  it.each([
    { name: 'image saved', view: 'Top / Left', version: V1, reply: ok('/home/u/Pictures/kavelo-Top-Left.jpg'), pattern: /^kavelo-Top-Left-\d+\.jpg$/, url: img(1), toasts: ['ok: Saved to /home/u/Pictures/kavelo-Top-Left.jpg'] },
    { name: 'video saved, no view', view: null, version: VIDEO, reply: ok('/tmp/v.mp4'), pattern: /^kavelo-render-\d+\.mp4$/, url: VIDEO.videoUrl, toasts: ['ok: Saved to /tmp/v.mp4'] },
    { name: 'dialog cancelled', view: 'Persp', version: V1, reply: ok(null), pattern: /^kavelo-Persp-\d+\.jpg$/, url: img(1), toasts: [] },
    { name: 'failed', view: 'Persp', version: V1, reply: fail('Could not write the file.'), pattern: /^kavelo-Persp-\d+\.jpg$/, url: img(1), toasts: ['error: Could not write the file.'] },
  ])('download: $name', async ({ view, version, reply, pattern, url, toasts }) => {
    const open = (t.open = await openMain(t.h, mainHandlers([source('a', { view })], { download: reply }), {
      before: stored(JSON.stringify({ a: [version] })),
    }));
    const { page } = open;
    await page.getByRole('button', { name: 'Download' }).click();
    await expect.poll(async () => (await calls(page, 'download')).length).toBe(1);
    const [call] = await calls(page, 'download');
    expect(call.args?.url).toBe(url);
    expect(call.args?.name).toMatch(pattern);
    await expect.poll(() => toastTexts(page)).toEqual(toasts);
  });

  it('Edit and Open go to the service editor and the result; without an image id Edit is off', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([source('a')], { open_url: ok(null) }), {
      before: stored(JSON.stringify({ a: [VIDEO, { imageUrl: img(3), at: 5 }] })),
    }));
    const { page } = open;
    await page.getByRole('button', { name: 'Edit in Brisel' }).click();
    await page.getByRole('button', { name: 'Open', exact: true }).click();
    expect((await calls(page, 'open_url')).map((c) => c.args)).toEqual([
      { url: 'https://app.kavelo.com/app?edit=i2' },
      { url: VIDEO.videoUrl },
    ]);
    await page.getByTestId('versions').getByRole('button').nth(1).click();
    expect(await page.getByRole('button', { name: 'Edit in Brisel' }).isDisabled()).toBe(true);
  });

  it('without a source or version every action is off and the stage invites a capture', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([])));
    const { page } = open;
    await page.getByText('Capture your view').waitFor();
    for (const name of ['Edit in Brisel', 'Download']) {
      expect(await page.getByRole('button', { name }).isDisabled()).toBe(true);
    }
    expect(await page.getByRole('button', { name: 'Open', exact: true }).isDisabled()).toBe(true);
  });
});

describe('history column', () => {
  const designs = [
    { id: 'd1', image_url: img(1), title: 'Kitchen <b>one</b>', prompt: 'p', created_at: '2026-12-01T10:00:00Z' },
    { id: 'd0', image_url: null, title: 'no picture' },
    { id: 'd2', image_url: img(7), video_url: 'https://img.test/d2.mp4', prompt: 'Loft', created_at: 'x' },
  ];

  it('lists pictured designs; a pick shows it, highlighted here but not in the versions strip', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([source('a')], { history: ok({ designs }) }), {
      before: stored(JSON.stringify({ a: [V1] })),
    }));
    const { page } = open;
    const items = page.getByTestId('history').getByRole('button');
    // The layout's code arrives after the page's load; then the items.
    await items.nth(1).waitFor();
    await expect.poll(() => items.count()).toBe(2);
    expect(await items.evaluateAll((els) => els.map((e) => e.getAttribute('title')))).toEqual(['Kitchen <b>one</b>', 'Loft']);
    // The current version shares the first design's address.
    expect(await items.nth(0).getAttribute('aria-pressed')).toBe('true');
    await items.nth(1).click();
    expect(await items.nth(1).getAttribute('aria-pressed')).toBe('true');
    expect(await items.nth(0).getAttribute('aria-pressed')).toBe('false');
    expect(await page.getByTestId('stage-video').getAttribute('src')).toBe('https://img.test/d2.mp4');
    expect(await page.getByTestId('versions').locator('[aria-pressed="true"]').count()).toBe(0);
    // The pick is not stored.
    expect(JSON.parse((await page.evaluate((k) => localStorage.getItem(k), KEY))!)).toEqual({ a: [V1] });
    await page.getByRole('button', { name: 'Refresh history' }).click();
    await expect.poll(async () => (await calls(page, 'history')).length).toBe(2);
  });

  it('an empty history offers to load it; a failing history changes nothing', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([], { history: fail('signed_out') })));
    const { page } = open;
    await page.getByRole('button', { name: 'Load history' }).click();
    await expect.poll(async () => (await calls(page, 'history')).length).toBe(2);
    expect(await page.getByRole('button', { name: 'Sign in with Kavelo' }).count()).toBe(0);
    expect(await toastTexts(page)).toEqual([]);
    await setHandler(page, 'history', ok({ designs }));
    await page.getByRole('button', { name: 'Load history' }).click();
    await expect.poll(() => page.getByTestId('history').getByRole('button').count()).toBe(2);
  });
});

describe('screenshots', () => {
  it.each([
    [1280, 800],
    [960, 600],
  ])('main screen at %i x %i, with sources and with a render', async (width, height) => {
    const sources = [
      source('a', { view: 'Perspective' }),
      source('b', { view: 'Top', method: 'auto', windowImage: '/c/b.png' }),
      source('c', { app: 'blender', appLabel: 'Blender', view: 'Camera', method: 'child' }),
    ];
    const open = (t.open = await openMain(
      t.h,
      mainHandlers(sources, {
        history: ok({ designs: [{ id: 'd1', image_url: img(1) }, { id: 'd2', image_url: img(2), video_url: 'https://img.test/v.mp4' }] }),
        current_target: ok({ target: { hwnd: 1, app: 'rhino', label: 'Rhino 8', document: 'house.3dm', title: 'house' }, connector: null, pinned: null }),
      }),
      { viewport: { width, height } },
    ));
    const { page } = open;
    await page.getByTestId('capture').filter({ hasText: 'Capture Rhino' }).waitFor();
    await page.locator('[data-source="c"]').hover();
    await page.locator('[data-source="c"]').getByRole('button', { name: '+ Use as reference' }).click();
    // Every column is on screen at the smallest window size too.
    for (const id of ['capture', 'stage', 'history']) {
      const box = (await page.getByTestId(id).boundingBox())!;
      expect(box.x + box.width).toBeLessThanOrEqual(width);
      expect(box.width).toBeGreaterThan(0);
    }
    await screenshot(page, `main-sources-${width}x${height}`);
    await page.evaluate(
      ([k, v]) => localStorage.setItem(k, v),
      [KEY, JSON.stringify({ a: [V2, V1] })] as const,
    );
    await page.reload();
    await page.getByTestId('compare').waitFor();
    await screenshot(page, `main-render-${width}x${height}`);
  });
});
