import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Disposable, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, expect, inject } from 'vitest';
import { serve } from './server';

const CHROMIUM = process.env.KAVELO_CHROMIUM ?? '/usr/bin/chromium';
const MOCK = readFileSync(join(import.meta.dirname, '..', 'mock-native.js'), 'utf8');

export type MockReply = { ok: true; value?: unknown } | { ok: false; error: unknown };
export type Handlers = Record<string, MockReply | 'hold'>;

export interface Harness {
  browser: Browser;
  base: string;
  distDir: string;
  /** The page the flows take turns on; see openPage and endFlow. */
  tab?: Tab;
  close(): Promise<void>;
}

/**
 * A fresh context and page cost a flow more than most of its checks: a new
 * page starts a renderer of its own. So the flows of a file take turns on one
 * page, and each flow's init scripts, routes, listeners and stored data end
 * with it.
 */
export interface Tab {
  context: BrowserContext;
  page: Page;
  scripts: Disposable[];
  /** A flow has begun on the page (openPage), and not yet ended. */
  used: boolean;
}

export async function newTab(browser: Browser): Promise<Tab> {
  const context = await browser.newContext({ deviceScaleFactor: 1 });
  const page = await context.newPage();
  const tab: Tab = { context, page, scripts: [], used: false };
  const add = page.addInitScript.bind(page);
  page.addInitScript = (async (...args: Parameters<typeof add>) => {
    const script = await add(...args);
    tab.scripts.push(script);
    return script;
  }) as typeof add;
  return tab;
}

/**
 * Readies the page for the next flow: away from this flow's page, without its
 * init scripts, routes and listeners, and with the origin's storage empty. A
 * failed flow's page, or one that cannot be readied, is closed instead, and
 * the next flow starts on a new one.
 */
export async function endFlow(h: Harness, failed: boolean): Promise<void> {
  const tab = h.tab;
  if (!tab) return;
  try {
    if (failed) throw new Error('the flow failed');
    const { context, page } = tab;
    page.removeAllListeners();
    await Promise.all(tab.scripts.splice(0).map((script) => script.dispose()));
    await page.goto('about:blank');
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.unrouteAll({ behavior: 'ignoreErrors' });
    const cdp = await context.newCDPSession(page);
    await cdp.send('Storage.clearDataForOrigin', { origin: h.base, storageTypes: 'all' });
    await cdp.detach();
    await page.mouse.move(0, 0);
    tab.used = false;
  } catch {
    h.tab = undefined;
    await tab.context.close();
  }
}

export async function startHarness(): Promise<Harness> {
  const distDir = inject('distDir');
  const server = await serve(distDir);
  // Playwright gives every launch a fresh temporary profile.
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
  return {
    browser,
    base: server.url,
    distDir,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

export interface OpenPage {
  page: Page;
  context: BrowserContext;
  /** Problems the page reported: policy violations, script errors, failed loads. */
  problems: string[];
}

/** Where every flow's clock stands when its page starts. */
export const CLOCK_START = new Date('2026-01-01T00:00:00Z');

/**
 * Opens the page with the mock native side installed before any page script.
 * The page's clock is paused: its timers and polls move only when the flow
 * moves them with page.clock.runFor, however slow the machine.
 */
export async function openPage(
  h: Harness,
  query: string,
  handlers: Handlers,
  viewport = { width: 1280, height: 800 },
  beforeLoad?: (page: Page) => Promise<void>,
): Promise<OpenPage> {
  const tab = (h.tab ??= await newTab(h.browser));
  const { context, page } = tab;
  // From here the flow leaves things on the page, even if opening it fails.
  tab.used = true;
  await page.setViewportSize(viewport);
  const problems: string[] = [];
  page.on('console', (m) => {
    // Failed loads are reported below with their address.
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) problems.push(m.text());
  });
  page.on('response', (r) => {
    // Chromium asks for a favicon on its own; the page has none.
    if (r.status() >= 400 && new URL(r.url()).pathname !== '/favicon.ico') problems.push(`${r.status()}: ${r.url()}`);
  });
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('requestfailed', (r) => problems.push(`failed: ${r.url()}`));
  await page.addInitScript(MOCK);
  await page.addInitScript((initial) => window.__kaveloMock.reset(initial), handlers);
  // An installed clock runs until it is paused, and a pause at a time it has
  // already passed fails. With the time fixed first, the pause lands on it
  // however long these calls take; setting the time again lets Date move
  // with the paused clock.
  const pausedAt = CLOCK_START.getTime() + 1000;
  await page.clock.install({ time: CLOCK_START });
  await page.clock.setFixedTime(pausedAt);
  await page.clock.pauseAt(pausedAt);
  await page.clock.setSystemTime(pausedAt);
  await beforeLoad?.(page);
  await page.goto(`${h.base}/index.html${query}`);
  return { page, context, problems };
}

export const ok = (value: unknown = null): MockReply => ({ ok: true, value });
export const fail = (error: unknown): MockReply => ({ ok: false, error });

/** The sent calls of one command, or of all, as the mock recorded them. */
export function calls(page: Page, cmd?: string) {
  return page.evaluate((c) => window.__kaveloMock.calls(c), cmd);
}

export async function screenshot(page: Page, name: string) {
  const dir = process.env.KAVELO_TEST_ARTIFACTS ?? join(import.meta.dirname, '..', '..', '..', 'test-artifacts');
  mkdirSync(join(dir, 'ui'), { recursive: true });
  await page.screenshot({ path: join(dir, 'ui', `${name}.png`) });
}

export const SETTINGS = {
  aspect: '16:9',
  longEdge: 2048,
  hideGrid: true,
  renderAfterCapture: false,
  hotkey: 'Ctrl+Alt+G',
  miniBar: true,
  resolution: '2k',
  options: 1,
  keepGeometry: true,
  applyStyle: true,
  projectId: null,
  projectName: null,
  roomId: null,
  roomName: null,
  prompt: '',
  theme: 'night',
  taught: {},
  projectAspects: {},
};

export function appState(signedIn: boolean) {
  return {
    version: '2.0.1',
    signedIn,
    authKind: signedIn ? 'apikey' : null,
    settings: SETTINGS,
    sources: [],
    target: null,
    pinned: null,
    liveConnectors: [],
  };
}

/**
 * Starts one browser and server for a test file and ends each test's flow
 * (endFlow) before checking that its page reported no problem. Tests put their
 * page in `open`.
 */
export function useHarness() {
  const state: { h: Harness; open?: OpenPage } = {} as { h: Harness; open?: OpenPage };
  beforeAll(async () => {
    state.h = await startHarness();
    // The first flow's page is made here, not in the flow's own time.
    state.h.tab = await newTab(state.h.browser);
  });
  afterAll(() => state.h?.close());
  afterEach(async ({ task }) => {
    const o = state.open;
    state.open = undefined;
    // A flow whose page failed to open has still used it.
    if (state.h?.tab?.used) await endFlow(state.h, task.result?.state === 'fail');
    if (o) expect(o.problems, o.problems.join('\n')).toEqual([]);
  });
  return state;
}
