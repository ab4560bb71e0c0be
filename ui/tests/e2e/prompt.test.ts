import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { SETTINGS, calls, fail, ok, screenshot, useHarness } from './harness';
import { emit, mainHandlers, openMain, setHandler, signedIn, source, toastTexts } from './main-fixtures';

const t = useHarness();

const renderButton = (page: Page) => page.locator('[data-testid=prompt-panel] button[title="Ctrl+Enter"]');
const promptBox = (page: Page) => page.getByRole('textbox', { name: 'Prompt' });
const busyText = (page: Page) => page.getByTestId('busy').textContent();
const versionCount = (page: Page) => page.locator('[data-testid=versions] button').count();
const waitToast = (page: Page, text: string) => page.locator('[data-kind]').filter({ hasText: text }).first().waitFor();

const RESULT = {
  sourceId: 'b',
  result: {
    image_id: 'i1',
    image_url: 'https://cdn.example/r1.jpg',
    options: [{ image_id: 'i1', image_url: 'https://cdn.example/r1.jpg' }, { image_id: 'i2', image_url: 'https://cdn.example/r2.jpg' }],
    credits_left: 77,
  },
};

describe('render', () => {
  it('by button: sends the selected source, references and prompt, shows progress, then the versions, which outlive a reload', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([source('a'), source('b'), source('c')], { render: 'hold' })));
    const { page } = open;
    await page.locator('[data-source="b"]').click();
    await page.locator('[data-source="c"]').hover();
    await page.locator('[data-source="c"]').getByText('+ Use as reference').click();
    await page.locator('[data-source="a"]').hover();
    await page.locator('[data-source="a"]').getByText('+ Use as reference').click();
    await promptBox(page).fill('Bright kitchen <b>bold</b>');
    await renderButton(page).click();
    expect(await busyText(page)).toContain('Uploading the capture…');
    expect(await renderButton(page).isDisabled()).toBe(true);
    expect((await calls(page, 'render'))[0].args).toEqual({
      req: { sourceIds: ['b', 'c', 'a'], prompt: 'Bright kitchen <b>bold</b>' },
    });
    await emit(page, 'render-progress', 'Rendering');
    await page.getByTestId('busy').filter({ hasText: 'Rendering… about 20–60 seconds' }).waitFor();
    await page.evaluate((r) => window.__kaveloMock.release('render', { ok: true, value: r }), RESULT);
    await waitToast(page, '2 options ready.');
    expect(await page.getByTestId('busy').count()).toBe(0);
    expect(await versionCount(page)).toBe(2);
    expect(await page.getByTestId('credits').textContent()).toBe('77 credits');
    // The newest version is shown; the history is read again.
    expect(await page.getByTestId('stage').locator('img[src="https://cdn.example/r1.jpg"]').count()).toBe(1);
    expect(await calls(page, 'history')).toHaveLength(2);

    await page.reload();
    await page.locator('[data-source="b"]').click();
    await page.locator('[data-testid=versions]').waitFor();
    expect(await versionCount(page)).toBe(2);
  });

  it('by Ctrl+Enter: one version when every option repeats the image; a busy render blocks another', async () => {
    const result = { sourceId: 'a', result: { image_url: 'https://cdn.example/x.jpg', options: [{ image_url: 'https://cdn.example/x.jpg' }] } };
    const open = (t.open = await openMain(t.h, mainHandlers([source('a')], { render: 'hold' })));
    const { page } = open;
    await promptBox(page).fill('Night');
    await promptBox(page).press('Control+Enter');
    await promptBox(page).press('Control+Enter');
    await page.getByTestId('busy').waitFor();
    expect(await calls(page, 'render')).toHaveLength(1);
    expect((await calls(page, 'render'))[0].args).toEqual({ req: { sourceIds: ['a'], prompt: 'Night' } });
    await page.evaluate((r) => window.__kaveloMock.release('render', { ok: true, value: r }), result);
    await waitToast(page, "Render ready. It's in your Kavelo Library too.");
    expect(await versionCount(page)).toBe(1);
    // Without credits_left the account is read again.
    expect(await calls(page, 'account')).toHaveLength(2);
  });

  it.each([
    ['a result with no image', ok({ sourceId: 'a', result: { options: [] } }), 'error: No image came back. Your credits were returned.'],
    ['a refusal, shown as text', fail('<img src=x onerror=alert(1)>'), 'error: <img src=x onerror=alert(1)>'],
  ])('%s: an error toast and no versions', async (_, reply, toast) => {
    const open = (t.open = await openMain(t.h, mainHandlers([source('a')], { render: reply })));
    const { page } = open;
    await renderButton(page).click();
    await page.locator('[data-kind=error]').waitFor();
    expect(await toastTexts(page)).toEqual([toast]);
    expect(await page.locator('[data-testid=versions]').count()).toBe(0);
    expect(await renderButton(page).isEnabled()).toBe(true);
  });

  it('"signed_out" goes back to the sign-in screen', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([source('a')], { render: fail('signed_out') })));
    const { page } = open;
    await renderButton(page).click();
    await page.getByRole('button', { name: 'Sign in with Kavelo' }).waitFor();
    expect(await toastTexts(page)).toEqual(['error: Your Kavelo sign-in has ended. Sign in again.']);
  });

  it('auto-render renders the named source with the stored prompt', async () => {
    const state = signedIn([source('a'), source('b')], { settings: { ...SETTINGS, prompt: 'Stored prompt' } });
    const open = (t.open = await openMain(t.h, mainHandlers([], { app_state: ok(state), render: 'hold' })));
    const { page } = open;
    await page.locator('[data-source="a"]').waitFor();
    await emit(page, 'auto-render', 'b');
    await expect.poll(async () => (await calls(page, 'render')).length).toBe(1);
    expect((await calls(page, 'render'))[0].args).toEqual({ req: { sourceIds: ['b'], prompt: 'Stored prompt' } });
    expect(await promptBox(page).inputValue()).toBe('Stored prompt');
  });

  it('no source: Render is disabled and auto-render says to capture first', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([])));
    const { page } = open;
    await promptBox(page).waitFor();
    expect(await renderButton(page).isDisabled()).toBe(true);
    await emit(page, 'auto-render', null);
    await waitToast(page, 'Capture a view first.');
    expect(await calls(page, 'render')).toHaveLength(0);
  });
});

describe('prompt panel', () => {
  it('styles toggle phrases, the popover counts them, and settings chips send patches', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([source('a')])));
    const { page } = open;
    await promptBox(page).fill('Cosy room.');
    await page.getByRole('button', { name: 'Japandi' }).click();
    expect(await promptBox(page).inputValue()).toBe(
      'Cosy room, Japandi style: light oak, linen, low furniture, muted earth tones, calm and uncluttered',
    );
    expect(await promptBox(page).evaluate((el) => el === document.activeElement)).toBe(true);
    await page.getByRole('button', { name: /More styles/ }).click();
    const popover = page.getByTestId('style-popover');
    await popover.getByRole('button', { name: 'Cosy', exact: true }).click();
    await popover.getByRole('button', { name: 'Editorial' }).click();
    await page.getByRole('button', { name: 'More styles · 2' }).waitFor();
    expect(await popover.getByRole('button', { name: 'Japandi' }).getAttribute('aria-pressed')).toBe('true');
    await screenshot(page, 'style-popover');
    await page.keyboard.press('Escape');
    expect(await popover.count()).toBe(0);

    // Size and count: 4K with 3 versions costs 27.
    await page.getByTitle('Render size').click();
    await page.getByRole('option', { name: /4K/ }).click();
    await page.getByTitle('How many versions per render').click();
    await page.getByRole('option', { name: '3 options' }).click();
    await page.getByTestId('render-cost').filter({ hasText: '27' }).waitFor();
    await page.getByRole('button', { name: 'Keep geometry' }).click();
    await page.getByRole('button', { name: 'Allow edits' }).waitFor();
    expect((await calls(page, 'set_settings')).map((c) => c.args)).toEqual([
      { patch: { resolution: '4k' } },
      { patch: { options: 3 } },
      { patch: { keepGeometry: false } },
    ]);
  });
});

describe('video', () => {
  const VERSIONS = JSON.stringify({ a: [{ imageId: 'img1', imageUrl: 'https://cdn.example/r1.jpg', at: 1 }] });

  async function openVideo(statuses: unknown, settings = SETTINGS) {
    const state = signedIn([source('a')], { settings });
    const open = (t.open = await openMain(t.h, mainHandlers([], { app_state: ok(state), animate: ok({ jobId: 'job-1' }), video_status: statuses as never }), {
      before: (page) => page.addInitScript((v) => localStorage.setItem('kavelo.versions.v1', v), VERSIONS),
    }));
    const { page } = open;
    await page.locator('[data-testid=versions]').waitFor();
    await page.getByRole('button', { name: 'Animate' }).click();
    return page;
  }

  it('runs to done on the poll, naming the minutes, and adds a video version', async () => {
    const page = await openVideo(ok({ status: 'processing' }));
    await page.getByPlaceholder('Camera move, e.g. slow dolly towards the window').fill('slow pan');
    await page.getByRole('button', { name: '8 s' }).click();
    await page.getByRole('button', { name: 'Make video · 48 credits' }).click();
    await page.getByTestId('busy').filter({ hasText: 'Starting the video…' }).waitFor();
    expect((await calls(page, 'animate'))[0].args).toEqual({ imageUrl: 'https://cdn.example/r1.jpg', imageId: 'img1', prompt: 'slow pan', seconds: '8' });
    await page.clock.runFor(7_000);
    expect(await calls(page, 'video_status')).toHaveLength(0);
    await page.clock.runFor(1_000);
    await page.getByTestId('busy').filter({ hasText: 'Making the video… usually 1–3 minutes' }).waitFor();
    expect((await calls(page, 'video_status'))[0].args).toEqual({ jobId: 'job-1' });
    await page.clock.runFor(56_000);
    await page.getByTestId('busy').filter({ hasText: 'Making the video… 1 min' }).waitFor();
    await setHandler(page, 'video_status', { ok: true, value: { status: 'succeeded', videoUrl: 'https://cdn.example/v.mp4' } });
    await page.clock.runFor(8_000);
    await waitToast(page, 'Video ready.');
    expect(await versionCount(page)).toBe(2);
    expect(await page.locator('[data-testid=versions]').getByText('VIDEO').count()).toBe(1);
    // A video cannot be animated again.
    expect(await page.getByRole('button', { name: 'Animate' }).isDisabled()).toBe(true);
  });

  it.each([
    ['a failure with its text', ok({ status: 'failed', error: 'Frame rejected.' }), 8_000, 'error: Frame rejected.'],
    ['the time limit', ok({ status: 'queued' }), 608_000, 'error: The video is taking long. It will appear in your Library when done.'],
  ])('ends on %s', async (_, status, ms, toast) => {
    const page = await openVideo(status);
    await page.getByRole('button', { name: 'Make video · 36 credits' }).click();
    await page.getByTestId('busy').waitFor();
    await page.clock.runFor(ms - 8_000);
    expect(await page.locator('[data-kind=error]').count()).toBe(0);
    await page.clock.runFor(8_000);
    await page.locator('[data-kind=error]').waitFor();
    expect(await toastTexts(page)).toEqual([toast]);
    expect(await page.getByTestId('busy').count()).toBe(0);
    expect(await versionCount(page)).toBe(1);
  });

  it('is refused at 4:3', async () => {
    const page = await openVideo(ok({ status: 'queued' }), { ...SETTINGS, aspect: '4:3' });
    await page.getByText('Videos need a 16:9 or 9:16 frame.').waitFor();
    expect(await page.getByRole('button', { name: /Make video/ }).isDisabled()).toBe(true);
    expect(await calls(page, 'animate')).toHaveLength(0);
  });
});

