import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { appState, ok, openPage, useHarness } from './harness';

const t = useHarness();

const signedOut = { app_state: ok(appState(false)) };
const logo = (page: import('playwright-core').Page) =>
  page.evaluate(async () => new Uint8Array(await (await fetch('/logo.png')).arrayBuffer()).length);
let heard = 0;

// The flows of a file share one page: nothing one flow sets up may reach the next.
describe('flows on a shared page', () => {
  it('one flow adds an init script, a route and a listener, and stores data', async () => {
    const open = (t.open = await openPage(t.h, '', signedOut, undefined, async (page) => {
      await page.addInitScript(() => localStorage.setItem('left', 'by a script'));
      await page.route(/\/logo\.png$/, (route) => route.fulfill({ status: 200, contentType: 'image/png', body: 'x' }));
      page.on('request', () => heard++);
    }));
    const { page } = open;
    await page.getByRole('button', { name: 'Sign in with Kavelo' }).waitFor();
    expect(await logo(page)).toBe(1);
    await page.evaluate(() => sessionStorage.setItem('left', 'by the page'));
  });

  it('the next finds none of them', async () => {
    const before = heard;
    const open = (t.open = await openPage(t.h, '', signedOut));
    const { page } = open;
    await page.getByRole('button', { name: 'Sign in with Kavelo' }).waitFor();
    expect(await page.evaluate(() => [localStorage.getItem('left'), sessionStorage.getItem('left')])).toEqual([null, null]);
    expect(await logo(page)).toBe(readFileSync(join(t.h.distDir, 'logo.png')).length);
    expect(heard).toBe(before);
  });
});
