import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appState, ok, openPage, useHarness } from './harness';
import { emit, mainHandlers, openMain, setHandler, signedIn } from './main-fixtures';

const t = useHarness();

// Texts that only the main window draws (its sign-in screen, its layout).
const MAIN_ONLY = ['One click from your viewport', 'Sign in with Kavelo', 'More styles'];
const BAR = { width: 318, height: 46 };
const barHandlers = {
  current_target: ok({ connector: null, pinned: null, target: { hwnd: 1, app: 'rhino', label: 'Rhino 8', document: null, title: 'Rhino 8' } }),
};

/** Records the path of every script the page asks for, in order. */
function recordScripts(page: Page, into: string[]) {
  page.on('request', (r) => {
    if (r.resourceType() === 'script') into.push(new URL(r.url()).pathname);
  });
}

describe("each window's code", () => {
  it('the capture bar loads the entry and its own chunks, none of the main window', async () => {
    const scripts: string[] = [];
    const open = (t.open = await openPage(t.h, '?view=minibar', barHandlers, BAR, async (page) => recordScripts(page, scripts)));
    await open.page.getByText('Capture Rhino').waitFor();
    await open.page.waitForLoadState('networkidle');
    expect(scripts[0]).toMatch(/^\/assets\/index-[\w-]{8}\.js$/);
    expect(scripts).toContainEqual(expect.stringMatching(/^\/assets\/MiniCaptureBar-[\w-]{8}\.js$/));
    expect(scripts.filter((s) => /\/(MainWindow|MainLayout)-/.test(s))).toEqual([]);
    const code = scripts.map((s) => readFileSync(join(t.h.distDir, s), 'utf8')).join('\n');
    expect(MAIN_ONLY.filter((text) => code.includes(text))).toEqual([]);
  });

  it('the sign-in screen shows while the main layout is still on its way, which comes unasked', async () => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    let asked = false;
    const open = (t.open = await openMain(t.h, mainHandlers([], { app_state: ok(appState(false)) }), {
      before: (page) =>
        page.route(/\/assets\/MainLayout-[\w-]{8}\.js$/, async (route) => {
          asked = true;
          await held;
          await route.continue();
        }),
    }));
    const { page } = open;
    await page.getByRole('button', { name: 'Sign in with Kavelo' }).waitFor();
    // Asked for after the first paint (a frame and the timer after it),
    // before any sign-in.
    expect(asked).toBe(false);
    await page.clock.runFor(100);
    await expect.poll(() => asked).toBe(true);
    expect(await page.getByRole('button', { name: 'Sign in with Kavelo' }).isVisible()).toBe(true);
    release();
    await setHandler(page, 'app_state', ok(signedIn()));
    await emit(page, 'auth-changed', true);
    await page.getByTestId('credits').filter({ hasText: '1,234 credits' }).waitFor();
  });

  it("a screen whose code does not arrive shows the page's error, not an empty window", async () => {
    const open = (t.open = await openPage(t.h, '?view=minibar', barHandlers, BAR, async (page) => {
      await page.route(/\/assets\/MiniCaptureBar-[\w-]{8}\.js$/, (route) => route.abort());
    }));
    await open.page.getByRole('alert').getByText('Something went wrong on this page.').waitFor();
    // The refused chunk is the only problem.
    const expected = open.problems.filter((p) => /MiniCaptureBar-|dynamically imported module/.test(p));
    expect(expected.length).toBeGreaterThan(0);
    open.problems.splice(0, open.problems.length, ...open.problems.filter((p) => !expected.includes(p)));
  });
});
