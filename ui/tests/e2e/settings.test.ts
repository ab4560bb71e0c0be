import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { SETTINGS, calls, fail, ok, screenshot, useHarness } from './harness';
import { THUMB, emit, mainHandlers, openMain, setHandler, signedIn, source, toastTexts } from './main-fixtures';

const t = useHarness();

const STATUSES = [
  { app: 'rhino', label: 'Rhino', versions: ['Rhino 8'], installed: ['Rhino 8'], note: 'Type KaveloCapture in Rhino.' },
  { app: 'blender', label: 'Blender', versions: ['Blender 4.2', 'Blender 4.1'], installed: [], note: null },
  { app: 'sketchup', label: 'SketchUp', versions: [], installed: [], note: null },
  { app: 'revit', label: 'Revit', versions: [], installed: [], note: null },
];

const box = (page: Page, app: string) => page.locator(`[data-testid=connectors] [data-app="${app}"]`);
const closeDrawer = (page: Page) =>
  page.getByRole('complementary', { name: 'Settings' }).getByRole('button', { name: 'Close' }).click();
const waitToast = (page: Page, text: string) => page.locator('[data-kind]').filter({ hasText: text }).first().waitFor();

async function openDrawer(over: Record<string, unknown> = {}, state = signedIn([source('a')], { liveConnectors: [{ app: 'revit' }] })) {
  const open = (t.open = await openMain(
    t.h,
    mainHandlers([], { app_state: ok(state), connectors_status: ok(STATUSES), ...over } as never),
  ));
  await open.page.getByRole('button', { name: 'Settings' }).click();
  return open.page;
}

describe('settings drawer', () => {
  it('shows each program’s status, installs and removes, and reads the statuses again after each', async () => {
    const page = await openDrawer({
      connector_install: ok(['Blender 4.2', 'Blender 4.1']),
      connector_remove: ok(null),
    });
    await box(page, 'rhino').waitFor();
    const lines = await page.locator('[data-testid=connectors] [data-app]').evaluateAll((els) =>
      els.map((e) => e.querySelector('.truncate')?.textContent),
    );
    expect(lines).toEqual(['Installed in Rhino 8', 'Found Blender 4.2, Blender 4.1', 'Not found on this PC', 'Connected now']);
    expect(await box(page, 'rhino').getByText('Type KaveloCapture in Rhino.').count()).toBe(1);
    expect(await box(page, 'sketchup').getByRole('button', { name: 'Install' }).isDisabled()).toBe(true);
    await screenshot(page, 'settings-drawer');

    await box(page, 'blender').getByRole('button', { name: 'Install' }).click();
    await waitToast(page, 'Installed in Blender 4.2, Blender 4.1. Restart the program to load it.');
    expect((await calls(page, 'connector_install'))[0].args).toEqual({ name: 'blender' });
    await box(page, 'rhino').getByRole('button', { name: 'Remove' }).click();
    await waitToast(page, 'Removed the Rhino connector.');
    expect((await calls(page, 'connector_remove'))[0].args).toEqual({ name: 'rhino' });
    await expect.poll(async () => (await calls(page, 'connectors_status')).length).toBe(3);
  });

  it('a failed install shows the native text; a failed status read keeps the loading line', async () => {
    const page = await openDrawer({ connector_install: fail('Blender is running. Close it first.') });
    await box(page, 'blender').getByRole('button', { name: 'Install' }).click();
    await waitToast(page, 'Blender is running. Close it first.');
    expect(await toastTexts(page)).toEqual(['error: Blender is running. Close it first.']);
    await setHandler(page, 'connectors_status', { ok: false, error: 'Cannot read the folders.' });
    await closeDrawer(page);
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByText('Looking for programs…').waitFor();
    await waitToast(page, 'Cannot read the folders.');
  });

  it('records a shortcut, refuses one without a modifier, and shows the native refusal', async () => {
    const page = await openDrawer();
    const recorder = page.getByRole('button', { name: 'Shortcut' });
    await recorder.click();
    expect(await recorder.textContent()).toBe('Press the keys…');
    await page.keyboard.press('KeyG');
    await waitToast(page, 'Use Ctrl, Alt or Shift with a key, e.g. Ctrl+Alt+G.');
    await page.keyboard.press('Control+Shift+Digit5');
    await expect.poll(async () => (await calls(page, 'set_settings')).map((c) => c.args)).toEqual([{ patch: { hotkey: 'Ctrl+Shift+5' } }]);
    await recorder.filter({ hasText: 'Ctrl+Shift+5' }).waitFor();
    // Escape stops without a change.
    await recorder.click();
    await page.keyboard.press('Escape');
    await recorder.filter({ hasText: 'Ctrl+Shift+5' }).waitFor();
    expect(await calls(page, 'set_settings')).toHaveLength(1);
    // A key the global shortcut cannot take is refused before anything
    // changes; recording goes on, and a shifted key keeps its own name.
    await recorder.click();
    await page.keyboard.press('Control+AudioVolumeUp');
    await waitToast(page, "This key can't be part of the shortcut. Use a letter, a digit, an F key or another key of a standard keyboard.");
    expect(await calls(page, 'set_settings')).toHaveLength(1);
    expect(await recorder.textContent()).toBe('Press the keys…');
    await page.keyboard.press('Control+Shift+Semicolon');
    await expect.poll(async () => (await calls(page, 'set_settings')).map((c) => c.args)[1]).toEqual({ patch: { hotkey: 'Ctrl+Shift+;' } });

    await setHandler(page, 'set_settings', { ok: false, error: 'That shortcut is taken by another program.' });
    await recorder.click();
    await page.keyboard.press('Alt+F5');
    await waitToast(page, 'That shortcut is taken by another program.');
    expect((await calls(page, 'set_settings'))[2].args).toEqual({ patch: { hotkey: 'Alt+F5' } });
  });

  it('changes the output size and forgets a hand-set frame; closing reads the state again', async () => {
    const taught = { rhino: { left: 1, top: 2, right: 3, bottom: 4 }, 'x:FreeCAD': { left: 0, top: 0, right: 0, bottom: 0 } };
    const page = await openDrawer({}, signedIn([source('a')], { settings: { ...SETTINGS, longEdge: 4096, taught } }));
    const sizes = page.getByRole('group', { name: 'Output size' }).getByRole('button');
    expect(await sizes.evaluateAll((els) => els.map((e) => e.getAttribute('aria-pressed')))).toEqual(['false', 'false', 'false']);
    await page.getByRole('button', { name: '3072' }).click();
    await expect.poll(() => page.getByRole('button', { name: '3072' }).getAttribute('aria-pressed')).toBe('true');

    const rows = page.getByTestId('taught');
    expect(await rows.locator('span').allTextContents()).toEqual(['Rhino', 'FreeCAD']);
    await setHandler(page, 'forget_frame', { ok: true, value: { ...SETTINGS, taught: { 'x:FreeCAD': taught['x:FreeCAD'] } } });
    await rows.getByRole('button', { name: 'Use automatic again' }).first().click();
    await expect.poll(() => rows.locator('span').allTextContents()).toEqual(['FreeCAD']);
    expect((await calls(page, 'forget_frame'))[0].args).toEqual({ appKey: 'rhino' });
    expect((await calls(page, 'set_settings')).map((c) => c.args)).toEqual([{ patch: { longEdge: 3072 } }]);

    const before = (await calls(page, 'app_state')).length;
    await closeDrawer(page);
    await expect.poll(async () => (await calls(page, 'app_state')).length).toBe(before + 1);
    expect(await page.getByRole('complementary', { name: 'Settings' }).count()).toBe(0);
  });

  it('signs out to the sign-in screen', async () => {
    const page = await openDrawer({ sign_out: ok(null) });
    await page.getByText('Signed in with an API key').waitFor();
    await page.getByText('Kavelo 2.0 · build 2.0.1').waitFor();
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.getByRole('button', { name: 'Sign in with Kavelo' }).waitFor();
  });
});

describe('overlays after a sign-out', () => {
  const signOutBy = {
    "the drawer's button": (page: Page) => page.getByRole('button', { name: 'Sign out' }).click(),
    'another window': async (page: Page) => {
      await setHandler(page, 'app_state', ok(signedIn([], { signedIn: false, authKind: null })));
      await emit(page, 'auth-changed', false);
    },
  };

  it.each([
    ['the settings drawer', "the drawer's button"],
    ['the settings drawer', 'another window'],
    ['the frame dialog', 'another window'],
  ] as const)('%s is closed by a sign-out through %s and stays closed at the next sign-in', async (overlay, path) => {
    const open = (t.open = await openMain(
      t.h,
      mainHandlers([source('a', { windowImage: '/tmp/a-window.png' })], {
        connectors_status: ok(STATUSES),
        sign_out: ok(null),
        sign_in_with_key: ok(null),
        window_image: ok({ dataUrl: THUMB, width: 4, height: 4, detected: null, client: null, aspect: '16:9' }),
      }),
    ));
    const { page } = open;
    const shown = overlay === 'the settings drawer'
      ? page.getByRole('complementary', { name: 'Settings' })
      : page.getByTestId('frame-picture');
    if (overlay === 'the settings drawer') {
      await page.getByRole('button', { name: 'Settings' }).click();
    } else {
      await page.locator('[data-source="a"]').hover();
      await page.getByRole('button', { name: 'Adjust the frame for this program' }).click();
    }
    await shown.waitFor();

    await signOutBy[path](page);
    await page.getByRole('button', { name: 'Use an API key instead' }).click();
    await setHandler(page, 'app_state', ok(signedIn([source('a')])));
    await page.getByLabel('API key').fill('kvl_0123456789');
    await page.getByRole('button', { name: 'Connect' }).click();
    await page.getByTestId('project-picker').waitFor();
    expect(await shown.count()).toBe(0);
    expect((await calls(page, 'sign_in_with_key')).map((c) => c.args)).toEqual([{ key: 'kvl_0123456789' }]);
  });
});

describe('frame dialog', () => {
  // A wide picture, so the whole of it fits the window.
  const PICTURE = `data:image/svg+xml,${encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="600"><rect width="1600" height="600" fill="#557"/></svg>',
  )}`;

  async function openFrame(adjust: unknown) {
    const open = (t.open = await openMain(
      t.h,
      mainHandlers([source('a', { windowImage: '/tmp/a-window.png' })], {
        window_image: ok({ dataUrl: PICTURE, width: 1600, height: 600, detected: [0.25, 0.25, 0.5, 0.5], client: null, aspect: '16:9' }),
        adjust_frame: adjust as never,
      }),
    ));
    const { page } = open;
    await page.locator('[data-source="a"]').hover();
    await page.getByRole('button', { name: 'Adjust the frame for this program' }).click();
    await page.getByTestId('frame-rect').waitFor();
    return page;
  }

  async function drag(page: Page, from: [number, number], to: [number, number]) {
    const b = (await page.getByTestId('frame-picture').boundingBox())!;
    await page.mouse.move(b.x + from[0] * b.width, b.y + from[1] * b.height);
    await page.mouse.down();
    await page.mouse.move(b.x + to[0] * b.width, b.y + to[1] * b.height, { steps: 4 });
    await page.mouse.up();
  }

  const rectOf = (page: Page) =>
    page.getByTestId('frame-rect').evaluate((el) => {
      const s = (el as HTMLElement).style;
      return [s.left, s.top, s.width, s.height].map((v) => Math.round(parseFloat(v)));
    });

  it('draws a frame from the detected one, keeps it on a plain click, and saves it', async () => {
    const page = await openFrame(ok(source('a')));
    await page.getByText('Adjust the frame for Rhino 8').waitFor();
    expect(await rectOf(page)).toEqual([25, 25, 50, 50]);
    await page.mouse.click(...(await (async () => {
      const b = (await page.getByTestId('frame-picture').boundingBox())!;
      return [b.x + b.width * 0.9, b.y + b.height * 0.9] as [number, number];
    })()));
    expect(await rectOf(page)).toEqual([25, 25, 50, 50]);
    // Dragging up and left, and out past the picture's edge.
    await drag(page, [0.7, 0.8], [-0.2, 0.2]);
    expect(await rectOf(page)).toEqual([0, 20, 70, 60]);
    await screenshot(page, 'frame-dialog');
    await page.getByRole('button', { name: 'Use this frame' }).click();
    await waitToast(page, 'Saved. Kavelo will use this frame for Rhino 8 from now on.');
    const [saved] = await calls(page, 'adjust_frame');
    const rect = saved!.args!.rect as number[];
    expect(saved!.args!.id).toBe('a');
    expect(rect.map((v) => Math.round(v * 100))).toEqual([0, 20, 70, 60]);
    expect(await page.getByTestId('frame-picture').count()).toBe(0);
  });

  it('stays open with the frame when saving fails; closes when the picture cannot be read', async () => {
    const page = await openFrame(fail('The frame is too small.'));
    await page.getByRole('button', { name: 'Use this frame' }).click();
    await waitToast(page, 'The frame is too small.');
    expect(await rectOf(page)).toEqual([25, 25, 50, 50]);
    expect(await page.getByRole('button', { name: 'Use this frame' }).isEnabled()).toBe(true);
    await page.getByRole('button', { name: 'Cancel' }).click();
    expect(await page.getByTestId('frame-picture').count()).toBe(0);

    await setHandler(page, 'window_image', { ok: false, error: 'This capture has no window picture.' });
    await page.locator('[data-source="a"]').hover();
    await page.getByRole('button', { name: 'Adjust the frame for this program' }).click();
    await waitToast(page, 'This capture has no window picture.');
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
  });
});
