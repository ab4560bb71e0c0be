import { describe, expect, it } from 'vitest';
import { calls, fail, ok, openPage, screenshot, useHarness, type Harness, type OpenPage } from './harness';

const t = useHarness();

const BAR = { width: 318, height: 46 };
const target = (app: string, label: string) => ({
  connector: null,
  pinned: null,
  target: { hwnd: 4242, app, label, document: null, title: `${label} window` },
});
type Current = { connector: null; pinned: null; target: ReturnType<typeof target>['target'] | null };
const handlers = (current: Current) => ({
  current_target: ok(current),
  capture_now: ok({ sources: [], note: null }),
  show_main_window: ok(null),
  hide_minibar: ok(null),
});

async function openBar(h_: Harness, current: Current = target('rhino', 'Rhino 8')) {
  return openPage(h_, '?view=minibar', handlers(current), BAR);
}
const captureButton = (o: OpenPage) => o.page.locator('button[data-status]');
const fire = (o: OpenPage, event: string, payload: unknown) =>
  o.page.evaluate(([e, p]) => window.__kaveloMock.event(e as string, p), [event, payload] as const);

describe('capture bar', () => {
  it.each([
    ['a modelling program by its app name', target('rhino', 'Rhino 8'), 'Capture Rhino'],
    ['another program by its own label', target('other', 'Paint <b>Pro</b>'), 'Capture Paint <b>Pro</b>'],
    ['no target as the view', { connector: null, pinned: null, target: null }, 'Capture view'],
  ])('names %s', async (_, current, text) => {
    const open = t.open = await openBar(t.h, current);
    await open.page.getByText(text, { exact: true }).waitFor();
    expect(await open.page.locator('b').count()).toBe(0);
  });

  it('is a transparent pill without toasts, dragged by the pill but not its buttons', async () => {
    const open = t.open = await openBar(t.h);
    const { page } = open;
    await page.getByText('Capture Rhino').waitFor();
    expect(await page.evaluate(() => [document.body.className, getComputedStyle(document.body).backgroundColor])).toEqual([
      'transparent',
      'rgba(0, 0, 0, 0)',
    ]);
    expect(await page.locator('[aria-live]').count()).toBe(0);
    const pill = page.locator('[data-drag-region]');
    expect(await pill.getAttribute('title')).toBe('Drag to move');
    await pill.click({ position: { x: 14, y: 19 } });
    await captureButton(open).click();
    const ops = await page.evaluate(() => window.__kaveloMock.messages.filter((m) => m.kind === 'window').map((m) => m.op));
    expect(ops).toEqual(['startDragging']);
    expect((await calls(page, 'capture_now')).map((c) => c.args)).toEqual([{}]);
    await screenshot(page, 'minibar-idle');
  });

  it('goes busy, done and back to idle on the capture events and its timer', async () => {
    const open = t.open = await openBar(t.h);
    const { page } = open;
    await page.getByText('Capture Rhino').waitFor();
    // A capture started anywhere else (the shortcut, the tray) drives the bar too.
    await fire(open, 'capture-started', target('rhino', 'Rhino 8').target);
    await page.getByText('Capturing…').waitFor();
    expect(await captureButton(open).isDisabled()).toBe(true);
    await screenshot(page, 'minibar-busy');
    await fire(open, 'capture-done', { sources: [], note: null });
    await page.getByText('Captured', { exact: true }).waitFor();
    await page.waitForFunction(
      () => getComputedStyle(document.querySelector('button[data-status]')!).backgroundColor === 'rgb(63, 181, 166)',
    );
    await screenshot(page, 'minibar-done');
    await page.clock.runFor(1799);
    expect(await captureButton(open).getAttribute('data-status')).toBe('done');
    await page.clock.runFor(1);
    await page.getByText('Capture Rhino').waitFor();
  });

  it('shows a failed capture for its time with the native text as the tooltip', async () => {
    const open = t.open = await openBar(t.h);
    const { page } = open;
    await page.getByText('Capture Rhino').waitFor();
    await fire(open, 'capture-error', 'The window is minimised. Bring it back and try again.');
    await page.getByText("Couldn't capture").waitFor();
    const pill = page.locator('[data-drag-region]');
    expect(await pill.getAttribute('title')).toBe('The window is minimised. Bring it back and try again.');
    expect(await captureButton(open).isEnabled()).toBe(true);
    await screenshot(page, 'minibar-error');
    await page.clock.runFor(3999);
    expect(await captureButton(open).getAttribute('data-status')).toBe('error');
    await page.clock.runFor(1);
    await page.getByText('Capture Rhino').waitFor();
    expect(await pill.getAttribute('title')).toBe('Drag to move');
  });

  it('Render shows the main window, then asks every page to render', async () => {
    const open = t.open = await openBar(t.h);
    const { page } = open;
    await page.getByTitle('Render the newest capture').click();
    await page.waitForFunction(() => window.__kaveloMock.messages.some((m) => m.kind === 'emit'));
    const seen = await page.evaluate(() =>
      window.__kaveloMock.messages
        .filter((m) => m.kind !== 'call' || m.cmd !== 'current_target')
        .map((m) => [m.kind, m.cmd ?? m.event, m.payload ?? null]),
    );
    expect(seen).toEqual([
      ['call', 'show_main_window', null],
      ['emit', 'auto-render', null],
    ]);
  });

  it('Open and Hide call the shell', async () => {
    const open = t.open = await openBar(t.h);
    const { page } = open;
    await page.getByTitle('Open Kavelo').click();
    await page.getByTitle('Hide the mini bar (tray menu brings it back)').click();
    await page.waitForFunction(() => window.__kaveloMock.calls('hide_minibar').length === 1);
    expect((await calls(page)).map((c) => c.cmd).filter((c) => c !== 'current_target')).toEqual([
      'show_main_window',
      'hide_minibar',
    ]);
  });

  it('ignores failures of all its commands', async () => {
    const open = t.open = await openPage(
      t.h,
      '?view=minibar',
      Object.fromEntries(
        ['current_target', 'capture_now', 'show_main_window', 'hide_minibar'].map((c) => [c, fail(`${c} failed`)]),
      ),
      BAR,
    );
    const { page } = open;
    await page.getByText('Capture view').waitFor();
    await captureButton(open).click();
    await page.getByTitle('Render the newest capture').click();
    await page.getByTitle('Open Kavelo').click();
    await page.getByTitle('Hide the mini bar (tray menu brings it back)').click();
    await page.waitForFunction(() => window.__kaveloMock.calls('hide_minibar').length === 1);
    // The failures came back as the calls' own microtasks: all are handled by now.
    expect(await captureButton(open).getAttribute('data-status')).toBe('idle');
    expect(await page.evaluate(() => window.__kaveloMock.messages.filter((m) => m.kind === 'emit').length)).toBe(0);
  });

  it('asks for the target every second', async () => {
    const open = t.open = await openBar(t.h, { connector: null, pinned: null, target: null });
    const { page } = open;
    await page.getByText('Capture view').waitFor();
    await page.evaluate((t) => window.__kaveloMock.on('current_target', { ok: true, value: t }), target('blender', 'Blender 3.4'));
    await page.clock.runFor(1000);
    await page.getByText('Capture Blender').waitFor();
    expect((await calls(page, 'current_target')).length).toBe(2);
  });
});
