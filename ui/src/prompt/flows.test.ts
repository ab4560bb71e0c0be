import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  NO_IMAGE,
  VIDEO_FAILED,
  VIDEO_NOT_STARTED,
  VIDEO_TOO_LONG,
  animate_version,
  render_source,
  versionsFromResult,
  videoProgress,
  type FlowHost,
  type RenderVersion,
} from './flows';

describe('versionsFromResult', () => {
  it.each([
    ['one image', { image_id: 'a', image_url: 'https://x/a.jpg' }, [{ imageId: 'a', imageUrl: 'https://x/a.jpg', at: 100 }]],
    [
      'options after the main image, timed by their position',
      {
        image_id: 'a',
        image_url: 'https://x/a.jpg',
        options: [
          { image_id: 'a', image_url: 'https://x/a.jpg' },
          { image_id: 'b', image_url: 'https://x/b.jpg' },
          { image_url: null },
          { image_id: 'd', image_url: 'https://x/d.jpg' },
        ],
      },
      [
        { imageId: 'a', imageUrl: 'https://x/a.jpg', at: 100 },
        { imageId: 'b', imageUrl: 'https://x/b.jpg', at: 102 },
        { imageId: 'd', imageUrl: 'https://x/d.jpg', at: 104 },
      ],
    ],
    ['options that all repeat the main image', { image_url: 'u', options: [{ image_url: 'u' }, { image_url: 'u' }] }, [{ imageUrl: 'u', at: 100 }]],
    ['options without a main image', { options: [{ image_url: 'p' }, 'junk', { image_url: 'q' }] }, [{ imageUrl: 'p', at: 101 }, { imageUrl: 'q', at: 103 }]],
    ['no image at all', { image_url: '', options: 'nope' }, []],
    ['not an object', null, []],
  ])('%s', (_, result, want) => {
    expect(versionsFromResult(result, 100)).toEqual(want);
  });

  it.each([
    [0, 'Making the video… usually 1–3 minutes'],
    [59_999, 'Making the video… usually 1–3 minutes'],
    [64_000, 'Making the video… 1 min'],
    [185_000, 'Making the video… 3 min'],
  ])('video progress after %s ms', (ms, want) => expect(videoProgress(ms)).toBe(want));
});

/** A host that records what the flows do, over a versions map. */
function makeHost(api: object, state: { selected?: string | null; first?: string | null; refs?: string[] } = {}) {
  const log: string[] = [];
  const versions: Record<string, RenderVersion[]> = {};
  let current: RenderVersion | null = null;
  const host: FlowHost = {
    api: api as FlowHost['api'],
    selectedId: () => state.selected ?? null,
    firstSourceId: () => state.first ?? null,
    refs: () => state.refs ?? [],
    select: (id) => log.push(`select ${id}`),
    setBusy: (b) => log.push(`busy ${b}`),
    setProgress: (t) => log.push(`progress ${t}`),
    addVersions: (id, fresh, limit) => {
      const list = [...fresh, ...(versions[id] ?? [])];
      versions[id] = limit === undefined ? list : list.slice(0, limit);
    },
    setCurrent: (v) => (current = v),
    setCredits: (n) => log.push(`credits ${n}`),
    refreshAccount: () => log.push('account'),
    refreshHistory: () => log.push('history'),
    serviceError: (e) => log.push(`error ${e}`),
    toast: (kind, text) => log.push(`${kind} ${text}`),
  };
  return { host, log, versions, current: () => current };
}

const old = (n: number) => Array.from({ length: n }, (_, i) => ({ imageUrl: `https://x/old${i}.jpg`, at: i }));

describe('render_source', () => {
  it('renders the selected source with the other references, then shows and counts the new versions', async () => {
    const render = vi.fn().mockResolvedValue({
      sourceId: 's2',
      result: { image_url: 'https://x/a.jpg', options: [{ image_url: 'https://x/b.jpg' }], credits_left: 41 },
    });
    const t = makeHost({ render }, { selected: 's2', first: 's1', refs: ['s3', 's2', 's1'] });
    t.versions.s2 = old(24);
    await render_source(t.host, '  Warm light. ');
    expect(render).toHaveBeenCalledWith({ sourceIds: ['s2', 's3', 's1'], prompt: '  Warm light. ' });
    expect(t.versions.s2).toHaveLength(24);
    expect(t.versions.s2.slice(0, 3).map((v) => v.imageUrl)).toEqual(['https://x/a.jpg', 'https://x/b.jpg', 'https://x/old0.jpg']);
    expect(t.current()).toBe(t.versions.s2[0]);
    expect(t.log).toEqual([
      'select s2',
      'busy true',
      'progress Uploading the capture…',
      'credits 41',
      'history',
      'ok 2 options ready.',
      'busy false',
      'progress null',
    ]);
  });

  it('falls back to the given id, then the first source, and without any asks for a capture', async () => {
    const render = vi.fn().mockResolvedValue({ result: { image_url: 'u' } });
    const t = makeHost({ render }, { selected: 'sel', first: 'first' });
    await render_source(t.host, 'p', 'given');
    expect(render.mock.calls[0][0].sourceIds).toEqual(['given']);
    expect(t.log).toContain('account');
    expect(t.log).toContain("ok Render ready. It's in your Kavelo Library too.");
    await render_source(makeHost({ render }, { first: 'first' }).host, 'p');
    expect(render.mock.calls[1][0].sourceIds).toEqual(['first']);
    const none = makeHost({ render });
    await render_source(none.host, 'p');
    expect(render).toHaveBeenCalledTimes(2);
    expect(none.log).toEqual(['info Capture a view first.']);
  });

  it.each([
    ['a result with no image', () => Promise.resolve({ result: { options: [] } }), NO_IMAGE],
    ['a refused render', () => Promise.reject('signed_out'), 'signed_out'],
  ])('%s keeps the versions and ends busy', async (_, reply, error) => {
    const t = makeHost({ render: vi.fn(reply) }, { selected: 's' });
    t.versions.s = old(2);
    await render_source(t.host, 'p');
    expect(t.versions.s).toEqual(old(2));
    expect(t.log.slice(-3)).toEqual([`error ${error}`, 'busy false', 'progress null']);
  });
});

describe('animate_version', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => vi.useRealTimers());

  const start = { imageId: 'img', imageUrl: 'https://x/a.jpg', at: 5 };

  it('polls every 8 s until done and puts the video in front without cutting', async () => {
    const statuses = [{ status: 'running' }, { status: 'succeeded' }, { status: 'succeeded', videoUrl: 'https://x/v.mp4' }];
    const videoStatus = vi.fn(() => Promise.resolve(statuses.shift()));
    const animate = vi.fn().mockResolvedValue({ jobId: 'j1' });
    const t = makeHost({ animate, videoStatus });
    t.versions.s = old(24);
    const run = animate_version(t.host, start, 's', 'slow dolly', '8');
    await vi.advanceTimersByTimeAsync(7_999);
    expect(animate).toHaveBeenCalledWith({ imageUrl: start.imageUrl, imageId: 'img', prompt: 'slow dolly', seconds: '8' });
    expect(videoStatus).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(videoStatus).toHaveBeenCalledWith('j1');
    await vi.advanceTimersByTimeAsync(16_000);
    await run;
    expect(videoStatus).toHaveBeenCalledTimes(3);
    expect(t.versions.s).toHaveLength(25);
    expect(t.versions.s[0]).toEqual({ imageId: 'img', imageUrl: start.imageUrl, videoUrl: 'https://x/v.mp4', at: 1_024_000 });
    expect(t.current()).toBe(t.versions.s[0]);
    expect(t.log).toContain('ok Video ready.');
    expect(t.log.slice(-4)).toEqual(['busy false', 'progress null', 'account', 'history']);
  });

  it('names the minutes from the first query after a minute', async () => {
    const t = makeHost({ animate: vi.fn().mockResolvedValue({ jobId: 'j' }), videoStatus: vi.fn().mockResolvedValue({ status: 'running' }) });
    void animate_version(t.host, start, 's', '', '6');
    await vi.advanceTimersByTimeAsync(56_000);
    expect(t.log.filter((l) => l.startsWith('progress Making')).at(-1)).toBe('progress Making the video… usually 1–3 minutes');
    await vi.advanceTimersByTimeAsync(8_000);
    expect(t.log.at(-1)).toBe('progress Making the video… 1 min');
  });

  it.each([
    ['no job id, with an error', { error: 'Not enough credits.' }, [], 'Not enough credits.'],
    ['no job id, no error', {}, [], VIDEO_NOT_STARTED],
    ['failed with a text', { jobId: 'j' }, [{ status: 'failed', error: 'Bad frame.' }], 'Bad frame.'],
    ['refunded without a text', { jobId: 'j' }, [{ status: 'running' }, { status: 'refunded' }], VIDEO_FAILED],
  ])('%s', async (_, started, statuses, error) => {
    const t = makeHost({ animate: vi.fn().mockResolvedValue(started), videoStatus: vi.fn(() => Promise.resolve(statuses.shift())) });
    const run = animate_version(t.host, start, 's', '', '6');
    await vi.advanceTimersByTimeAsync(20_000);
    await run;
    expect(t.log).toContain(`error ${error}`);
    expect(t.versions.s).toBeUndefined();
    expect(t.log.at(-4)).toBe('busy false');
  });

  it('gives up after ten minutes of waiting, not before', async () => {
    const videoStatus = vi.fn().mockResolvedValue({ status: 'running' });
    const t = makeHost({ animate: vi.fn().mockResolvedValue({ jobId: 'j' }), videoStatus });
    const run = animate_version(t.host, start, 's', '', '6');
    await vi.advanceTimersByTimeAsync(600_000);
    expect(t.log).not.toContain(`error ${VIDEO_TOO_LONG}`);
    await vi.advanceTimersByTimeAsync(8_000);
    await run;
    expect(videoStatus).toHaveBeenCalledTimes(76);
    expect(t.log).toContain(`error ${VIDEO_TOO_LONG}`);
  });

  it('a failing status query ends the flow with its text; nothing without a version', async () => {
    const t = makeHost({ animate: vi.fn().mockResolvedValue({ jobId: 'j' }), videoStatus: vi.fn().mockRejectedValue('offline') });
    const run = animate_version(t.host, start, 's', '', '6');
    await vi.advanceTimersByTimeAsync(8_000);
    await run;
    expect(t.log).toContain('error offline');
    const idle = makeHost({});
    await animate_version(idle.host, null, 's', '', '6');
    await animate_version(idle.host, start, null, '', '6');
    expect(idle.log).toEqual([]);
  });
});
