import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appState, CLOCK_START, endFlow, newTab, ok, openPage, useHarness } from './harness';

const t = useHarness();

const signedOut = { app_state: ok(appState(false)) };
const logo = (page: Page) =>
  page.evaluate(async () => new Uint8Array(await (await fetch('/logo.png')).arrayBuffer()).length);
let heard = 0;

/** What a flow may leave on the shared page: an init script, a route and a listener. */
async function leaveThings(page: Page) {
  await page.addInitScript(() => localStorage.setItem('left', 'by a script'));
  await page.route(/\/logo\.png$/, (route) => route.fulfill({ status: 200, contentType: 'image/png', body: 'x' }));
  page.on('request', () => heard++);
}

/** Opens the page for a flow that must find nothing an earlier flow left, on the page that flow used. */
async function findsNothingLeft(used: Page) {
  const before = heard;
  const { page } = (t.open = await openPage(t.h, '', signedOut));
  expect(page, 'the page was replaced, not readied').toBe(used);
  await page.getByRole('button', { name: 'Sign in with Kavelo' }).waitFor();
  expect(await page.evaluate(() => [localStorage.getItem('left'), sessionStorage.length])).toEqual([null, 0]);
  expect(await logo(page)).toBe(readFileSync(join(t.h.distDir, 'logo.png')).length);
  expect(heard).toBe(before);
}

// The first flow of a file sets up the clock on a new page. On a slow machine
// much time passes between the calls that install and pause it: the pause
// still holds at the time every flow starts from.
describe('the clock of a new page', () => {
  it('is paused at the start however slowly it is set', async () => {
    await endFlow(t.h, true);
    t.h.tab = await newTab(t.h.browser);
    const clock = t.h.tab.page.clock;
    const slowed = ['install', 'setFixedTime', 'pauseAt', 'setSystemTime'] as const;
    for (const name of slowed) {
      const call = clock[name] as (...args: unknown[]) => Promise<void>;
      clock[name] = (async (...args: unknown[]) => {
        await call.apply(clock, args);
        await new Promise((done) => setTimeout(done, 1200));
      }) as never;
    }
    try {
      t.open = await openPage(t.h, '', signedOut);
    } finally {
      for (const name of slowed) delete (clock as Partial<typeof clock>)[name];
    }
    const { page } = t.open;
    await page.getByRole('button', { name: 'Sign in with Kavelo' }).waitFor();
    expect(await page.evaluate(() => Date.now())).toBe(CLOCK_START.getTime() + 1000);
    await page.clock.runFor(250);
    expect(await page.evaluate(() => Date.now())).toBe(CLOCK_START.getTime() + 1250);
  });
});

// The flows of a file share one page: nothing one flow sets up may reach the next.
describe('flows on a shared page', () => {
  let used: Page;

  it('one flow adds an init script, a route and a listener, and stores data', async () => {
    const { page } = (t.open = await openPage(t.h, '', signedOut, undefined, leaveThings));
    used = page;
    await page.getByRole('button', { name: 'Sign in with Kavelo' }).waitFor();
    expect(await logo(page)).toBe(1);
    await page.evaluate(() => sessionStorage.setItem('left', 'by the page'));
  });

  it('the next finds none of them', () => findsNothingLeft(used));

  it('a flow whose page fails to open leaves the same', async () => {
    await expect(
      openPage(t.h, '', signedOut, undefined, async (page) => {
        used = page;
        await leaveThings(page);
        throw new Error('the page would not open');
      }),
    ).rejects.toThrow('the page would not open');
  });

  it('and the next finds none of them either', () => findsNothingLeft(used));
});
