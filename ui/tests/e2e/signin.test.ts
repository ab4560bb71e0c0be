import { describe, expect, it } from 'vitest';
import { appState, calls, fail, ok, openPage, screenshot, useHarness, type OpenPage } from './harness';

const t = useHarness();

const signedOut = { app_state: ok(appState(false)) };
const mainButton = (o: OpenPage) => o.page.getByRole('button', { name: /Sign in with Kavelo|Finish signing in/ });

async function toKeyMode(o: OpenPage) {
  await o.page.getByRole('button', { name: 'Use an API key instead' }).click();
  return o.page.getByLabel('API key');
}

describe('sign-in screen', () => {
  it('shows itself with its fonts under the page policy', async () => {
    const open = t.open = await openPage(t.h, '', signedOut);
    const { page } = open;
    await expect(mainButton(open).textContent()).resolves.toContain('Sign in with Kavelo');
    await expect(page.getByText('Opens kavelo.com in your browser. New here? You can create an account there.').count()).resolves.toBe(1);
    // Each family loads from the page's own files under the policy.
    const fonts = await page.evaluate(async () => {
      const faces = ['300 14px Jost', '600 14px Jost', '400 40px "Poiret One"', '500 13px "IBM Plex Mono"'];
      const loaded = await Promise.all(faces.map((f) => document.fonts.load(f, 'Kavelo')));
      return loaded.map((list) => list.map((face) => face.status));
    });
    expect(fonts).toEqual([['loaded'], ['loaded'], ['loaded'], ['loaded']]);
    const title = await page.getByRole('heading', { name: 'Kavelo' }).evaluate((e) => getComputedStyle(e).fontFamily);
    expect(title).toContain('Poiret One');
    await screenshot(page, 'signin-browser');
  });

  it('browser sign-in: busy while the browser flow runs, then done', async () => {
    const open = t.open = await openPage(t.h, '', { ...signedOut, sign_in: 'hold' });
    const { page } = open;
    await mainButton(open).click();
    await page.getByText('Finish signing in in your browser…').waitFor();
    expect(await mainButton(open).isDisabled()).toBe(true);
    await screenshot(page, 'signin-busy');
    // Once the browser flow ends, the screen reads the app state again.
    await page.evaluate((state) => window.__kaveloMock.on('app_state', { ok: true, value: state }), appState(true));
    await page.evaluate(() => window.__kaveloMock.release('sign_in', { ok: true, value: null }));
    await page.getByText('One click from your viewport').waitFor({ state: 'detached' });
    // The main layout then reads the account, history and target on its own.
    expect((await calls(page)).map((c) => c.cmd).slice(0, 3)).toEqual(['app_state', 'sign_in', 'app_state']);
  });

  it('browser sign-in failed: the native text shows unchanged and clears on the next try', async () => {
    const open = t.open = await openPage(t.h, '', { ...signedOut, sign_in: 'hold' });
    const { page } = open;
    await mainButton(open).click();
    await page.evaluate(() => window.__kaveloMock.release('sign_in', { ok: false, error: 'Sign-in timed out. Try again.' }));
    const error = page.getByRole('alert');
    await expect(error.textContent()).resolves.toBe('Sign-in timed out. Try again.');
    expect(await mainButton(open).isEnabled()).toBe(true);
    await screenshot(page, 'signin-failed');
    await mainButton(open).click();
    await page.getByText('Finish signing in in your browser…').waitFor();
    expect(await error.count()).toBe(0);
  });

  it('API key: a blank key cannot be connected by the button but Enter sends it', async () => {
    const open = t.open = await openPage(t.h, '', { ...signedOut, sign_in_with_key: fail('Kavelo API keys start with kvl_.') });
    const { page } = open;
    const field = await toKeyMode(open);
    expect(await field.evaluate((e) => e === document.activeElement)).toBe(true);
    expect(await field.getAttribute('placeholder')).toBe('kvl_…');
    expect(await field.getAttribute('autocomplete')).toBe('off');
    expect(await field.getAttribute('spellcheck')).toBe('false');
    const connect = page.getByRole('button', { name: 'Connect' });
    expect(await connect.isDisabled()).toBe(true);
    await field.fill('   ');
    expect(await connect.isDisabled()).toBe(true);
    await field.press('Enter');
    await expect(page.getByRole('alert').textContent()).resolves.toBe('Kavelo API keys start with kvl_.');
    expect((await calls(page, 'sign_in_with_key')).map((c) => c.args)).toEqual([{ key: '   ' }]);
    await screenshot(page, 'signin-key-error');
  });

  it('API key: Enter in an empty field sends nothing', async () => {
    const open = t.open = await openPage(t.h, '', signedOut);
    const field = await toKeyMode(open);
    await field.press('Enter');
    await open.page.getByRole('button', { name: 'Back to browser sign-in' }).click();
    expect(await calls(open.page, 'sign_in_with_key')).toEqual([]);
  });

  it('API key: an untrimmed key is sent as typed, and success reads the app state again', async () => {
    const open = t.open = await openPage(t.h, '', { ...signedOut, sign_in_with_key: 'hold' });
    const { page } = open;
    const field = await toKeyMode(open);
    await field.fill('  kvl_0123456789  ');
    await page.getByRole('button', { name: 'Connect' }).click();
    expect(await page.getByRole('button', { name: 'Connect' }).isDisabled()).toBe(true);
    await page.evaluate((state) => window.__kaveloMock.on('app_state', { ok: true, value: state }), appState(true));
    await page.evaluate(() => window.__kaveloMock.release('sign_in_with_key', { ok: true, value: { credits: 5 } }));
    await field.waitFor({ state: 'detached' });
    expect((await calls(page, 'sign_in_with_key')).map((c) => c.args)).toEqual([{ key: '  kvl_0123456789  ' }]);
    expect((await calls(page, 'app_state')).length).toBe(2);
  });

  it('keeps the key and the error across modes, and shows markup in errors as text', async () => {
    const text = '<img src=x onerror="document.title=1"> <b>not bold</b> & more';
    const open = t.open = await openPage(t.h, '', { ...signedOut, sign_in_with_key: fail(text) });
    const { page } = open;
    const field = await toKeyMode(open);
    await field.fill('kvl_x');
    await field.press('Enter');
    await expect(page.getByRole('alert').textContent()).resolves.toBe(text);
    await page.getByRole('button', { name: 'Back to browser sign-in' }).click();
    await expect(page.getByRole('alert').textContent()).resolves.toBe(text);
    expect(await page.locator('[role=alert] b, [role=alert] img').count()).toBe(0);
    const again = await toKeyMode(open);
    expect(await again.inputValue()).toBe('kvl_x');
  });

  it('the window buttons and the drag bar reach the shell', async () => {
    const open = t.open = await openPage(t.h, '', signedOut);
    const { page } = open;
    for (const name of ['Minimise', 'Maximise', 'Close to tray']) await page.getByRole('button', { name }).click();
    const bar = page.locator('[data-drag-region]');
    await bar.click({ position: { x: 200, y: 20 } });
    await bar.dblclick({ position: { x: 200, y: 20 } });
    const ops = await page.evaluate(() => window.__kaveloMock.messages.filter((m) => m.kind === 'window').map((m) => m.op));
    expect(ops).toEqual(['minimize', 'toggleMaximize', 'close', 'startDragging', 'startDragging', 'toggleMaximize']);
  });
});

describe('page policy', () => {
  it('runs the page but no inline or foreign script', async () => {
    const open = t.open = await openPage(t.h, '', signedOut);
    const { page } = open;
    await mainButton(open).waitFor();
    const ran = await page.evaluate(async () => {
      const w = window as unknown as Record<string, unknown>;
      const inline = document.createElement('script');
      inline.textContent = 'window.__inlineRan = true';
      document.head.append(inline);
      const foreign = document.createElement('script');
      foreign.src = 'https://127.0.0.2:9/x.js';
      await new Promise((resolve) => {
        foreign.onerror = resolve;
        document.head.append(foreign);
      });
      return w.__inlineRan === true;
    });
    expect(ran).toBe(false);
    expect(open.problems.some((p) => p.includes('Content Security Policy'))).toBe(true);
    open.problems.length = 0;
  });
});

describe('root switch', () => {
  it.each([['?view=main'], ['?view=MINIBAR'], ['?']])('%s shows the main window screens', async (query) => {
    const open = t.open = await openPage(t.h, query, signedOut);
    await mainButton(open).waitFor();
  });

  it('reads the app state again on auth-changed', async () => {
    const open = t.open = await openPage(t.h, '', signedOut);
    const { page } = open;
    await mainButton(open).waitFor();
    await page.evaluate((state) => {
      window.__kaveloMock.on('app_state', { ok: true, value: state });
      window.__kaveloMock.event('auth-changed', true);
    }, appState(true));
    await page.getByText('One click from your viewport').waitFor({ state: 'detached' });
  });

  it('stays on the loading view while app_state fails', async () => {
    const open = t.open = await openPage(t.h, '', { app_state: fail('Not yet') });
    await open.page.getByTestId('loading').waitFor();
    await open.page.waitForFunction(() => window.__kaveloMock.calls('app_state').length === 1);
    expect(await open.page.getByRole('button').count()).toBe(0);
  });
});
