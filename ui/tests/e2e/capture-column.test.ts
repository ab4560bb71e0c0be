import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, fail, ok, useHarness } from './harness';
import { emit, mainHandlers, openMain, setHandler, source, toastTexts } from './main-fixtures';

const t = useHarness();

const captureButton = (page: Page) => page.getByTestId('capture');
const row = (page: Page, id: string) => page.locator(`[data-source="${id}"]`);
const selectedIds = (page: Page) =>
  page.locator('[data-source][aria-selected="true"]').evaluateAll((els) => els.map((e) => e.getAttribute('data-source')));

describe('capture', () => {
  it('from the button through the events to the selected source and its toast', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([source('a')], { capture_now: ok({ sources: [], note: null }) })));
    const { page } = open;
    await captureButton(page).click();
    expect((await calls(page, 'capture_now')).map((c) => c.args)).toEqual([{ kind: 'capture' }]);

    await emit(page, 'capture-started', { hwnd: 1, app: 'rhino', label: 'Rhino 8', document: null, title: 'x' });
    await captureButton(page).filter({ hasText: 'Capturing…' }).waitFor();
    expect(await captureButton(page).isDisabled()).toBe(true);
    expect(await captureButton(page).getAttribute('class')).toContain('pulse');

    const fresh = source('n', { view: 'Perspective', method: 'auto', width: 1600, height: 900 });
    await emit(page, 'sources-changed', [fresh, source('a')]);
    await row(page, 'n').waitFor();
    // The list changed but the capture has not ended: the selection stays.
    expect(await selectedIds(page)).toEqual(['a']);

    await emit(page, 'capture-done', { sources: [fresh], note: null });
    await captureButton(page).filter({ hasText: 'Capture view' }).waitFor();
    expect(await selectedIds(page)).toEqual(['n']);
    expect(await toastTexts(page)).toEqual(['ok: Captured Rhino 8 · Perspective · 1600×900 (Auto-detect)']);
    // Without a window image there is nothing to adjust.
    expect(await page.getByRole('button', { name: 'Wrong area? Adjust' }).count()).toBe(0);
    // Having no versions, it shows as the capture itself.
    await page.getByTestId('stage-source').waitFor();
  });

  it.each([
    {
      name: 'one source with a window image offers the adjustment',
      result: { sources: [source('w', { view: null, document: null, method: 'taught', windowImage: '/c/w.png' })], note: null },
      toasts: ['ok: Captured Rhino 8 · view · 2048×1152 (Your frame)'],
      adjust: true,
    },
    {
      name: 'several views give one toast and the note',
      result: {
        sources: [source('v1', { windowImage: '/c/v1.png' }), source('v2')],
        note: 'Two views had no camera.',
      },
      toasts: ['ok: 2 views captured from Rhino 8.', 'info: Two views had no camera.'],
      adjust: true,
    },
    {
      name: 'an unknown method is named as it is',
      result: { sources: [source('m', { method: 'laser', document: 'shop.skp', view: '' })], note: null },
      toasts: ['ok: Captured Rhino 8 · shop.skp · 2048×1152 (laser)'],
      adjust: false,
    },
    { name: 'no source: no toast and no change', result: { sources: [], note: null }, toasts: [], adjust: false },
  ])('capture-done: $name', async ({ result, toasts, adjust }) => {
    const open = (t.open = await openMain(t.h, mainHandlers([source('a')])));
    const { page } = open;
    await row(page, 'a').waitFor();
    await emit(page, 'capture-started', null);
    await emit(page, 'sources-changed', [...result.sources, source('a')]);
    await emit(page, 'capture-done', result);
    await captureButton(page).filter({ hasText: 'Capture view' }).waitFor();
    await expect.poll(() => toastTexts(page)).toEqual(toasts);
    expect(await selectedIds(page)).toEqual([result.sources[0]?.id ?? 'a']);
    const action = page.getByRole('button', { name: 'Wrong area? Adjust' });
    expect(await action.count()).toBe(adjust ? 1 : 0);
    if (adjust) {
      // The action opens the frame dialog and takes its toast away.
      await action.click();
      expect(await action.count()).toBe(0);
    }
  });

  it('capture-error ends the capture with the text as an error toast', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([])));
    const { page } = open;
    // Events reach a screen that is there: its code arrives after the page's load.
    await captureButton(page).filter({ hasText: 'Capture view' }).waitFor();
    await emit(page, 'capture-started', null);
    await captureButton(page).filter({ hasText: 'Capturing…' }).waitFor();
    await emit(page, 'capture-error', 'No window to capture. <b>Click</b> into your program.');
    await captureButton(page).filter({ hasText: 'Capture view' }).waitFor();
    expect(await toastTexts(page)).toEqual(['error: No window to capture. <b>Click</b> into your program.']);
  });
});

describe('frame settings', () => {
  it.each([
    ['16:9', '2048 × 1152'],
    ['9:16', '1152 × 2048'],
    ['3:2', '2048 × 1365'],
    ['4:3', '2048 × 1536'],
    ['1:1', '2048 × 2048'],
  ])('aspect %s sends its patch and reads %s', async (aspect, size) => {
    const open = (t.open = await openMain(t.h, mainHandlers([])));
    const { page } = open;
    // Start from another aspect so every choice is a change.
    await page.getByRole('button', { name: aspect === '1:1' ? '4:3' : '1:1', exact: true }).click();
    await page.getByRole('button', { name: aspect, exact: true }).click();
    await page.getByTestId('output-size').filter({ hasText: size }).waitFor();
    expect((await calls(page, 'set_settings')).at(-1)?.args).toEqual({ patch: { aspect } });
    expect(await page.getByRole('button', { name: aspect, exact: true }).getAttribute('aria-pressed')).toBe('true');
    // The empty list names the aspect the view will land in.
    await page.getByText(`The view lands here, framed ${aspect}.`).waitFor();
  });

  it('switches send one key each; a failed patch keeps the old value', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([])));
    const { page } = open;
    const grid = page.getByRole('switch', { name: 'Hide grid & axes' });
    const after = page.getByRole('switch', { name: 'Render right after capture' });
    await grid.click();
    await after.click();
    expect((await calls(page, 'set_settings')).map((c) => c.args)).toEqual([
      { patch: { hideGrid: false } },
      { patch: { renderAfterCapture: true } },
    ]);
    await expect.poll(() => after.getAttribute('aria-checked')).toBe('true');
    await setHandler(page, 'set_settings', { ok: false, error: 'Could not save the settings.' });
    await after.click();
    await expect.poll(async () => (await calls(page, 'set_settings')).length).toBe(3);
    expect(await after.getAttribute('aria-checked')).toBe('true');
    expect(await toastTexts(page)).toEqual([]);
  });
});

describe('target', () => {
  const rhino = { hwnd: 77, app: 'rhino', label: 'Rhino 8', document: 'house.3dm', title: 'house.3dm - Rhino 8' };

  it.each([
    { name: 'none', reply: { target: null, connector: null, pinned: null }, button: 'Capture view', picker: 'Click into your modelling program' },
    { name: 'Rhino by window', reply: { target: rhino, connector: null, pinned: 77 }, button: 'Capture Rhino', picker: 'Rhino 8 · house.3dmPinned' },
    {
      name: 'Rhino with a connector',
      reply: { target: rhino, connector: { app: 'rhino', view: 'Top', document: 'house.3dm' }, pinned: null },
      button: 'Capture Rhino',
      picker: 'Rhino 8 · Top',
    },
    {
      name: 'another program',
      reply: { target: { ...rhino, app: 'other', label: 'Paint', document: null }, connector: null, pinned: null },
      button: 'Capture Paint',
      picker: 'Paint · active view',
    },
  ])('$name: the button and picker', async ({ reply, button, picker }) => {
    const open = (t.open = await openMain(t.h, mainHandlers([], { current_target: ok(reply) })));
    const { page } = open;
    await captureButton(page).filter({ hasText: button }).waitFor();
    expect((await page.getByTestId('target-picker').textContent())?.trim()).toBe(picker);
    expect(await page.getByTestId('connector-plug').count()).toBe(reply.connector ? 1 : 0);
    // "All saved views" needs a connector.
    const views = page.getByRole('button', { name: 'All saved views' });
    expect(await views.isEnabled()).toBe(!!reply.connector);
    if (reply.connector) {
      await views.click();
      expect((await calls(page, 'capture_now')).map((c) => c.args)).toEqual([{ kind: 'views' }]);
      await emit(page, 'capture-started', null);
      await expect.poll(() => views.isDisabled()).toBe(true);
    }
  });

  it('polls every second, one call at a time, and stops with the screen', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([], { current_target: 'hold' })));
    const { page } = open;
    await captureButton(page).waitFor();
    await expect.poll(async () => (await calls(page, 'current_target')).length).toBe(1);
    await page.clock.runFor(5_000);
    expect(await calls(page, 'current_target')).toHaveLength(1);
    await setHandler(page, 'current_target', ok({ target: rhino, connector: null, pinned: null }));
    await page.evaluate(() => window.__kaveloMock.release('current_target', { ok: true, value: { target: null, connector: null, pinned: null } }));
    await page.clock.runFor(1_000);
    await captureButton(page).filter({ hasText: 'Capture Rhino' }).waitFor();
    // Signed out: the column is gone, and so is its poll.
    await setHandler(page, 'app_state', ok({ version: '2.0.1', signedIn: false, authKind: null, settings: {}, sources: [], target: null, pinned: null, liveConnectors: [] }));
    await emit(page, 'auth-changed', false);
    await page.getByRole('button', { name: 'Sign in with Kavelo' }).waitFor();
    const before = (await calls(page, 'current_target')).length;
    await page.clock.runFor(5_000);
    expect(await calls(page, 'current_target')).toHaveLength(before);
  });

  it('the picker lists windows and pins one or goes back to automatic', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([], {
      current_target: ok({ target: rhino, connector: null, pinned: null }),
      targets: ok([rhino, { hwnd: 91, app: 'blender', label: 'Blender', document: null, title: 'Blender <scene>' }]),
      pin_target: ok(null),
    })));
    const { page } = open;
    await page.getByTestId('target-picker').click();
    const menu = page.getByRole('menu');
    await menu.getByText('Blender <scene>').click();
    await menu.waitFor({ state: 'detached' });
    await page.getByTestId('target-picker').click();
    await menu.getByText('Automatic').click();
    expect((await calls(page, 'pin_target')).map((c) => c.args)).toEqual([{ hwnd: 91 }, { hwnd: null }]);
    // A failing list gives an empty menu.
    await setHandler(page, 'targets', fail('No windows.'));
    await page.getByTestId('target-picker').click();
    await menu.getByText('Automatic').waitFor();
    expect(await menu.getByRole('button').count()).toBe(1);
    // A press outside closes it.
    await page.getByTestId('stage').click();
    await menu.waitFor({ state: 'detached' });
  });
});

describe('source list', () => {
  const four = ['a', 'b', 'c', 'd', 'e'].map((id) => source(id));

  it('references: up to four, never the selected source, dropped when it gets selected', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers(four)));
    const { page } = open;
    await expect(page.getByTestId('source-count').textContent()).resolves.toBe('5 of 5');
    // The selected row offers no toggle.
    await row(page, 'a').hover();
    expect(await row(page, 'a').getByRole('button', { name: /Reference|reference/ }).count()).toBe(0);
    for (const id of ['b', 'c', 'd', 'e']) {
      await row(page, id).hover();
      await row(page, id).getByRole('button', { name: '+ Use as reference' }).click();
    }
    expect(await page.getByRole('button', { name: '✓ Reference' }).count()).toBe(4);
    // Toggling does not select; selecting a reference removes it.
    expect(await selectedIds(page)).toEqual(['a']);
    await row(page, 'c').click();
    expect(await selectedIds(page)).toEqual(['c']);
    expect(await page.getByRole('button', { name: '✓ Reference' }).count()).toBe(3);
    await row(page, 'a').hover();
    await row(page, 'a').getByRole('button', { name: '+ Use as reference' }).click();
    expect(await page.getByRole('button', { name: '✓ Reference' }).count()).toBe(4);
    // A fifth is refused without notice.
    await row(page, 'c').click();
    await row(page, 'e').hover();
    await row(page, 'e').getByRole('button', { name: '✓ Reference' }).click();
    await row(page, 'e').getByRole('button', { name: '+ Use as reference' }).click();
    await row(page, 'b').hover();
    await row(page, 'b').getByRole('button', { name: '✓ Reference' }).waitFor();
    expect(await page.getByRole('button', { name: '✓ Reference' }).count()).toBe(4);
    // A source that leaves the list stops being a reference, even when it comes back.
    await emit(page, 'sources-changed', four.filter((s) => s.id !== 'b'));
    await row(page, 'b').waitFor({ state: 'detached' });
    await emit(page, 'sources-changed', four);
    await row(page, 'b').hover();
    await row(page, 'b').getByRole('button', { name: '+ Use as reference' }).waitFor();
    expect(await page.getByRole('button', { name: '✓ Reference' }).count()).toBe(3);
  });

  it('removal asks the native side, keeps the selection, and shows a failure', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([source('a'), source('b', { windowImage: '/c/b.png' })], {
      remove_source: ok([source('a')]),
    })));
    const { page } = open;
    await row(page, 'b').hover();
    expect(await row(page, 'a').getByRole('button', { name: 'Adjust the frame for this program' }).count()).toBe(0);
    await row(page, 'b').getByRole('button', { name: 'Remove' }).click();
    expect((await calls(page, 'remove_source')).map((c) => c.args)).toEqual([{ id: 'b' }]);
    expect(await selectedIds(page)).toEqual(['a']);
    // The row goes only with sources-changed.
    expect(await row(page, 'b').count()).toBe(1);
    await emit(page, 'sources-changed', [source('a')]);
    await row(page, 'b').waitFor({ state: 'detached' });

    await setHandler(page, 'remove_source', fail('That source is gone.'));
    await row(page, 'a').hover();
    await row(page, 'a').getByRole('button', { name: 'Remove' }).click();
    await expect.poll(() => toastTexts(page)).toEqual(['error: That source is gone.']);
    await setHandler(page, 'import_files', fail('That file is not a picture.'));
    await page.getByRole('button', { name: 'Upload' }).click();
    await expect.poll(() => toastTexts(page)).toEqual(['error: That source is gone.', 'error: That file is not a picture.']);
  });

  it('shows the native texts as text, and the tip only without live connectors', async () => {
    const hostile = source('x', { view: '<img src=x onerror="document.title=1">', appLabel: '<b>Rhino</b>' });
    const open = (t.open = await openMain(t.h, mainHandlers([hostile])));
    const { page } = open;
    await expect(row(page, 'x').locator('span').first().textContent()).resolves.toBe('<img src=x onerror="document.title=1">');
    expect(await row(page, 'x').locator('img').count()).toBe(1);
    await page.getByText('Tip: install a connector').waitFor();
    await setHandler(page, 'app_state', ok({ ...(await page.evaluate(() => (window.__kaveloMock.handlers.app_state as { value: object }).value)), liveConnectors: [{ app: 'rhino' }] }));
    await emit(page, 'auth-changed', true);
    await page.getByText('Tip: install a connector').waitFor({ state: 'detached' });
  });
});
