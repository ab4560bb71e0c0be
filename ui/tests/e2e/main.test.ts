import { describe, expect, it } from 'vitest';
import { appState, calls, fail, ok, useHarness } from './harness';
import { emit, mainHandlers, openMain, setHandler, signedIn, source } from './main-fixtures';

const t = useHarness();

describe('main screen start', () => {
  it.each([
    ['app_state fails: the loading view stays', fail('The program is starting.'), 'loading'],
    ['signed out: the sign-in screen', ok(appState(false)), 'signin'],
    ['signed in: the main layout', ok(signedIn([source('a'), source('b')])), 'main'],
  ])('%s', async (_name, reply, shown) => {
    const open = (t.open = await openMain(t.h, mainHandlers([], { app_state: reply })));
    const { page } = open;
    if (shown === 'loading') {
      await page.getByTestId('loading').waitFor();
      // No time-out takes it away, and nothing else is asked for (a minute,
      // well short of the account poll).
      await page.clock.runFor(60_000);
      expect(await page.getByTestId('loading').count()).toBe(1);
      expect((await calls(page)).map((c) => c.cmd)).toEqual(['app_state']);
    } else if (shown === 'signin') {
      await page.getByRole('button', { name: 'Sign in with Kavelo' }).waitFor();
      expect((await calls(page)).map((c) => c.cmd)).toEqual(['app_state']);
    } else {
      await page.getByTestId('credits').filter({ hasText: '1,234 credits' }).waitFor();
      // The first source is selected; account and history were read once.
      await expect(page.locator('[data-source="a"]').getAttribute('aria-selected')).resolves.toBe('true');
      const cmds = (await calls(page)).map((c) => c.cmd);
      expect(cmds.filter((c) => c === 'account')).toHaveLength(1);
      expect(cmds.filter((c) => c === 'history')).toHaveLength(1);
    }
  });

  it('auth-changed reads the state again and keeps the selection', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([source('a'), source('b')])));
    const { page } = open;
    await page.locator('[data-source="b"]').click();
    await emit(page, 'auth-changed', true);
    await expect.poll(async () => (await calls(page, 'app_state')).length).toBe(2);
    await expect(page.locator('[data-source="b"]').getAttribute('aria-selected')).resolves.toBe('true');
  });
});

describe('account poll', () => {
  it.each([
    ['"signed_out" shows the sign-in screen', 'signed_out'],
    ['any other failure only turns the indicator to Offline', 'Could not reach Kavelo.'],
  ])('%s', async (_name, error) => {
    const open = (t.open = await openMain(t.h, mainHandlers([source('a')])));
    const { page } = open;
    await page.getByTestId('credits').filter({ hasText: '1,234 credits' }).waitFor();
    await setHandler(page, 'account', { ok: false, error });
    // Nothing before the two minutes are up.
    await page.clock.runFor(119_999);
    expect(await calls(page, 'account')).toHaveLength(1);
    await page.clock.runFor(1);
    await expect.poll(async () => (await calls(page, 'account')).length).toBe(2);
    if (error === 'signed_out') {
      await page.getByRole('button', { name: 'Sign in with Kavelo' }).waitFor();
      // The poll goes on while signed out; another "signed_out" changes nothing.
      await page.clock.runFor(120_000);
      await expect.poll(async () => (await calls(page, 'account')).length).toBe(3);
      expect(await page.getByRole('button', { name: 'Sign in with Kavelo' }).count()).toBe(1);
    } else {
      await page.getByTestId('online').filter({ hasText: 'Offline' }).waitFor();
      // The last credits stay while offline; the next success turns it back.
      expect(await page.getByTestId('credits').textContent()).toBe('1,234 credits');
      await setHandler(page, 'account', { ok: true, value: { credits: 99 } });
      await page.clock.runFor(120_000);
      await page.getByTestId('online').filter({ hasText: 'Online' }).waitFor();
      expect(await page.getByTestId('credits').textContent()).toBe('99 credits');
    }
  });

  it('credits read "—" until a numeric answer arrives; a held reply never doubles the poll', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([], { account: ok({ credits: 'many' }) })));
    const { page } = open;
    await page.getByTestId('online').waitFor();
    expect(await page.getByTestId('credits').textContent()).toBe('— credits');
    await setHandler(page, 'account', 'hold');
    await page.clock.runFor(120_000);
    await expect.poll(async () => (await calls(page, 'account')).length).toBe(2);
    // While that call is unanswered no further call starts.
    await page.clock.runFor(480_000);
    expect(await calls(page, 'account')).toHaveLength(2);
    await page.evaluate(() => window.__kaveloMock.release('account', { ok: true, value: { credits: 5 } }));
    await page.getByTestId('credits').filter({ hasText: '5 credits' }).waitFor();
    await page.clock.runFor(120_000);
    await expect.poll(async () => (await calls(page, 'account')).length).toBe(3);
  });
});
