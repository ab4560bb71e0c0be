import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { captureToastText, downloadName, frameSize, progressText, toggleRef } from './labels';
import { startPoll } from './poll';
import { VERSIONS_KEY, historyVersion, loadVersions, saveVersions, versionsOf, withVersions, type RenderVersion } from './versions';
import type { Source } from '../native/types';

describe('frameSize', () => {
  it.each([
    ['16:9', 2048, [2048, 1152]],
    ['9:16', 2048, [1152, 2048]],
    ['3:2', 2048, [2048, 1365]],
    ['4:3', 2048, [2048, 1536]],
    ['1:1', 2048, [2048, 2048]],
    // 1365 / 1.5 = 910; 1025 / (16/9) = 576.5625; halves go up: 9:16 of 1023 is 575.4375
    ['3:2', 1365, [1365, 910]],
    ['2:1', 1025, [1025, 513]],
    ['1:2', 1023, [512, 1023]],
    ['garbage', 1024, [1024, 576]],
    ['0:5', 1024, [1024, 576]],
  ] as const)('%s at %i', (aspect, edge, size) => {
    expect(frameSize(aspect, edge)).toEqual(size);
  });
});

describe('downloadName', () => {
  it.each([
    ['Top / Left', false, 'kavelo-Top-Left-1700000000123.jpg'],
    [null, false, 'kavelo-render-1700000000123.jpg'],
    ['', true, 'kavelo-render-1700000000123.mp4'],
    ['Küche 1.OG', false, 'kavelo-K-che-1-OG-1700000000123.jpg'],
    ['../../etc/passwd', false, 'kavelo--etc-passwd-1700000000123.jpg'],
    ['a_b-c', true, 'kavelo-a_b-c-1700000000123.mp4'],
  ])('%j (video %s)', (view, video, name) => {
    expect(downloadName(view, 1_700_000_000_123, video)).toBe(name);
  });
});

const src = (over: Partial<Source>): Source => ({
  id: 'x',
  path: '/p.jpg',
  thumb: '',
  app: 'revit',
  appLabel: 'Revit',
  view: null,
  document: null,
  method: 'child',
  width: 1920,
  height: 1080,
  aspect: '16:9',
  createdAt: 1,
  windowImage: null,
  ...over,
});

describe('capture texts', () => {
  it.each([
    [[src({ view: '3D View: {3D}' })], 'Captured Revit · 3D View: {3D} · 1920×1080 (Window capture)'],
    [[src({ document: 'tower.rvt' })], 'Captured Revit · tower.rvt · 1920×1080 (Window capture)'],
    [[src({ method: 'window' })], 'Captured Revit · view · 1920×1080 (Whole window)'],
    [[src({}), src({ id: 'y' }), src({ id: 'z' })], '3 views captured from Revit.'],
    [[], null],
  ])('%#', (sources, text) => {
    expect(captureToastText({ sources, note: null })).toBe(text);
  });

  it.each([
    ['Uploading', 'Uploading the capture…'],
    ['Rendering', 'Rendering… about 20–60 seconds'],
    ['Done', null],
    [42, null],
  ])('progress %j', (step, text) => expect(progressText(step)).toBe(text));
});

describe('toggleRef', () => {
  it('appends in order, removes, and refuses a fifth', () => {
    let refs: string[] = [];
    for (const id of ['a', 'b', 'c', 'd', 'e']) refs = toggleRef(refs, id);
    expect(refs).toEqual(['a', 'b', 'c', 'd']);
    expect(toggleRef(refs, 'b')).toEqual(['a', 'c', 'd']);
  });
});

describe('versions store', () => {
  const store = (value: string | null) => ({ getItem: (k: string) => (k === VERSIONS_KEY ? value : null) });
  const v = (at: number, extra: Partial<RenderVersion> = {}): RenderVersion => ({ imageUrl: `https://r/${at}.jpg`, at, ...extra });

  it.each([
    ['missing', null, {}],
    ['not JSON', '{"a": [', {}],
    ['a list', '[1,2]', {}],
    ['null', 'null', {}],
    ['a good map', JSON.stringify({ s1: [v(2), v(1)] }), { s1: [v(2), v(1)] }],
    ['bad entries dropped', JSON.stringify({ s1: [v(1), 7, { at: 3 }], s2: 'x' }), { s1: [v(1)] }],
  ])('reads %s', (_name, text, map) => {
    expect({ ...loadVersions(store(text)) }).toEqual(map);
  });

  it('a storage that throws on reading gives nothing', () => {
    expect(loadVersions({ getItem: () => { throw new Error('denied'); } })).toEqual({});
  });

  it('a full storage reports false and does not throw', () => {
    const full = { setItem: () => { throw new DOMException('quota', 'QuotaExceededError'); } };
    expect(saveVersions(full, { a: [v(1)] })).toBe(false);
    const kept: Record<string, string> = {};
    expect(saveVersions({ setItem: (k, val) => void (kept[k] = val) }, { a: [v(1)] })).toBe(true);
    expect(JSON.parse(kept[VERSIONS_KEY])).toEqual({ a: [v(1)] });
  });

  it('new versions go in front, cut when a limit is given, never touching other sources', () => {
    const old = Array.from({ length: 24 }, (_, i) => v(100 - i));
    const map = { s: old, t: [v(5)] };
    const rendered = withVersions(map, 's', [v(200), v(201)], 24);
    expect(rendered.s).toHaveLength(24);
    expect(rendered.s.slice(0, 3)).toEqual([v(200), v(201), v(100)]);
    expect(rendered.t).toBe(map.t);
    const video = withVersions(rendered, 's', [v(300, { videoUrl: 'https://r/v.mp4' })]);
    expect(video.s).toHaveLength(25);
    // Ids that name members of every object are just ids.
    expect(versionsOf(map, 'constructor')).toEqual([]);
    expect(withVersions(map, 'constructor', [v(1)]).constructor).toEqual([v(1)]);
  });

  it.each([
    [{ id: 'd1', image_url: 'https://r/1.jpg', created_at: '2026-12-14T10:00:00Z' }, { imageId: 'd1', imageUrl: 'https://r/1.jpg', at: Date.UTC(2026, 11, 14, 10) }],
    [{ id: 'd2', image_url: 'https://r/2.jpg', video_url: 'https://r/2.mp4', created_at: 'yesterday' }, { imageId: 'd2', imageUrl: 'https://r/2.jpg', videoUrl: 'https://r/2.mp4', at: 0 }],
    [{ image_url: 'https://r/3.jpg', video_url: null, created_at: null }, { imageUrl: 'https://r/3.jpg', at: 0 }],
  ])('history item %# as a version', (item, version) => {
    expect(historyVersion(item)).toEqual(version);
  });
});

describe('startPoll', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('waits for each reply before scheduling the next call', async () => {
    const replies: Array<() => void> = [];
    const task = vi.fn(() => new Promise<void>((resolve) => replies.push(resolve)));
    const stop = startPoll(task, 1000, 0);
    expect(task).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(task).toHaveBeenCalledTimes(1);
    replies[0]();
    await vi.advanceTimersByTimeAsync(999);
    expect(task).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(task).toHaveBeenCalledTimes(2);
    stop();
  });

  it('a failed or throwing call does not end the poll', async () => {
    let n = 0;
    const task = vi.fn(() => {
      n += 1;
      if (n === 1) throw new Error('boom');
      return Promise.reject(new Error('no'));
    });
    const stop = startPoll(task, 500);
    expect(task).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1500);
    expect(task).toHaveBeenCalledTimes(3);
    stop();
  });

  it('after stop, no call starts and a late reply sees the poll as gone', async () => {
    let resolve!: () => void;
    const seen: boolean[] = [];
    const task = vi.fn((alive: () => boolean) =>
      new Promise<void>((r) => (resolve = r)).then(() => void seen.push(alive())),
    );
    const stop = startPoll(task, 1000, 0);
    stop();
    resolve();
    await vi.advanceTimersByTimeAsync(5000);
    expect(seen).toEqual([false]);
    expect(task).toHaveBeenCalledTimes(1);
  });
});
