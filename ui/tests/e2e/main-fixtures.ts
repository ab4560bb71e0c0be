import { readFileSync } from 'node:fs';
import { join } from 'node:path';
// Records and mock set-ups shared by the main screen's flows.
import type { Page } from 'playwright-core';
import { appState, ok, openPage, type Handlers, type Harness } from './harness';

// Thumbnails, render results and history pictures all show this picture.
export const PNG_BYTES = readFileSync(join(import.meta.dirname, 'fixture.png'));
export const THUMB = `data:image/png;base64,${PNG_BYTES.toString('base64')}`;

export function source(id: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    path: `/home/u/.config/Kavelo/captures/${id}.jpg`,
    thumb: THUMB,
    app: 'rhino',
    appLabel: 'Rhino 8',
    view: `View ${id}`,
    document: 'house.3dm',
    method: 'connector',
    width: 2048,
    height: 1152,
    aspect: '16:9',
    createdAt: 1_700_000_000_000,
    windowImage: null,
    ...extra,
  };
}

export function signedIn(sources: unknown[] = [], extra: Record<string, unknown> = {}) {
  return { ...appState(true), sources, ...extra };
}

/** What a signed-in start needs; tests override single commands. */
export function mainHandlers(sources: unknown[] = [], over: Handlers = {}): Handlers {
  return {
    app_state: ok(signedIn(sources)),
    account: ok({ credits: 1234 }),
    history: ok({ designs: [] }),
    current_target: ok({ target: null, connector: null, pinned: null }),
    ...over,
  };
}

/**
 * Opens the main window's page. Render results live on https addresses and
 * capture files on the asset scheme: both are served the fixture picture.
 */
export async function openMain(h: Harness, handlers: Handlers, opts: { viewport?: { width: number; height: number }; before?: (page: Page) => Promise<unknown> } = {}) {
  const open = await openPage(h, '', handlers, opts.viewport, async (page) => {
    await page.context().route(/^https:\/\//, (route) =>
      route.fulfill({ status: 200, contentType: 'image/png', body: PNG_BYTES }),
    );
    // set_settings answers with the settings changed by the patch, like the native side.
    await page.addInitScript(() => {
      const mock = window.__kaveloMock;
      mock.on('set_settings', (args) => {
        const state = mock.handlers.app_state as { ok: true; value: { settings: Record<string, unknown> } };
        const next = { ...state.value.settings, ...(args.patch as Record<string, unknown>) };
        state.value.settings = next;
        return { ok: true, value: next };
      });
    });
    await opts.before?.(page);
  });
  // Chromium has no asset scheme (the shell serves capture files there): the
  // flows check those addresses themselves instead of the pictures.
  const push = open.problems.push.bind(open.problems);
  Object.defineProperty(open.problems, 'push', {
    enumerable: false,
    value: (...items: string[]) => push(...items.filter((p) => !p.startsWith('failed: asset://localhost/'))),
  });
  return open;
}

/** Sends a native event to the page. */
export const emit = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => window.__kaveloMock.event(e as string, p), [event, payload] as const);

export const setHandler = (page: Page, cmd: string, reply: unknown) =>
  page.evaluate(([c, r]) => window.__kaveloMock.on(c as string, r as never), [cmd, reply] as const);

/** The toasts on screen, oldest first, as "kind: text". */
export const toastTexts = (page: Page) =>
  page
    .locator('[data-kind]')
    .evaluateAll((els) => els.map((e) => `${e.getAttribute('data-kind')}: ${e.querySelector('span')?.textContent ?? ''}`));
