import '../../tests/mock-native.js';
import { options, type ComponentType } from 'preact';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import '../native/bridge';
import { DONE_SHOWN_MS, ERROR_SHOWN_MS, MiniCaptureBar, TARGET_POLL_MS } from './MiniCaptureBar';

const mock = window.__kaveloMock;
const rhino = { hwnd: 7, app: 'rhino', label: 'Rhino 8', document: 'House.3dm', title: 'House.3dm - Rhino 8' };
const flush = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});
/** Counts each time the page draws the given component, until the test ends. */
function countRenders(type: ComponentType) {
  const counted = vi.fn();
  const before = options.diffed;
  options.diffed = (vnode) => {
    if (vnode.type === type) counted();
    before?.(vnode);
  };
  onTestFinished(() => void (options.diffed = before));
  return counted;
}
const captureButton = () => document.querySelector<HTMLButtonElement>('button[data-status]')!;
const pill = () => captureButton().parentElement!;

beforeEach(() => {
  vi.useFakeTimers();
  mock.reset({
    current_target: { ok: true, value: { connector: null, pinned: null, target: null } },
    capture_now: { ok: true, value: { sources: [], note: null } },
    show_main_window: { ok: true, value: null },
    hide_minibar: { ok: true, value: null },
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('MiniCaptureBar', () => {
  it('names the polled target and stops polling when it goes away', async () => {
    const { unmount } = render(<MiniCaptureBar />);
    expect(document.body.classList.contains('transparent')).toBe(true);
    await flush();
    expect(captureButton().textContent).toBe('Capture view');

    mock.on('current_target', { ok: true, value: { connector: null, pinned: null, target: rhino } });
    await act(async () => void vi.advanceTimersByTime(TARGET_POLL_MS));
    await flush();
    expect(captureButton().textContent).toBe('Capture Rhino');

    mock.on('current_target', { ok: false, error: 'whatever' });
    await act(async () => void vi.advanceTimersByTime(TARGET_POLL_MS));
    await flush();
    expect(captureButton().textContent).toBe('Capture Rhino');

    const polls = mock.calls('current_target').length;
    unmount();
    vi.advanceTimersByTime(5 * TARGET_POLL_MS);
    expect(mock.calls('current_target').length).toBe(polls);
    expect(document.body.classList.contains('transparent')).toBe(false);
  });

  it('does not render again for a poll whose answer names the same target', async () => {
    const commits = countRenders(MiniCaptureBar);
    const answer = (title: string) => ({ ok: true as const, value: { connector: null, pinned: null, target: { ...rhino, title } } });
    mock.on('current_target', answer('House.3dm - Rhino 8'));
    render(<MiniCaptureBar />);
    await flush();
    expect(captureButton().textContent).toBe('Capture Rhino');
    const settled = commits.mock.calls.length;
    const polls = mock.calls('current_target').length;

    // Each answer arrives as a fresh object; a new title alone does not change the button.
    for (const title of ['House.3dm - Rhino 8', 'House.3dm - Rhino 8', 'House.3dm * - Rhino 8']) {
      mock.on('current_target', answer(title));
      await act(async () => void vi.advanceTimersByTime(TARGET_POLL_MS));
      await flush();
    }
    expect(mock.calls('current_target').length).toBe(polls + 3);
    expect(commits.mock.calls.length).toBe(settled);

    // The counter does see a change of name.
    mock.on('current_target', { ok: true, value: { connector: null, pinned: null, target: null } });
    await act(async () => void vi.advanceTimersByTime(TARGET_POLL_MS));
    await flush();
    expect(captureButton().textContent).toBe('Capture view');
    expect(commits.mock.calls.length).toBe(settled + 1);
  });

  it('asks for the target again only after the last reply', async () => {
    mock.on('current_target', 'hold');
    render(<MiniCaptureBar />);
    await flush();
    await act(async () => void vi.advanceTimersByTime(5 * TARGET_POLL_MS));
    expect(mock.calls('current_target')).toHaveLength(1);

    mock.release('current_target', { ok: true, value: { connector: null, pinned: null, target: rhino } });
    await flush();
    expect(captureButton().textContent).toBe('Capture Rhino');
    await act(async () => void vi.advanceTimersByTime(TARGET_POLL_MS - 1));
    expect(mock.calls('current_target')).toHaveLength(1);
    await act(async () => void vi.advanceTimersByTime(1));
    expect(mock.calls('current_target')).toHaveLength(2);
  });

  it('follows the capture events and their timers', async () => {
    render(<MiniCaptureBar />);
    await flush();
    fireEvent.click(captureButton());
    await flush();
    expect(mock.calls('capture_now').map((m) => m.args)).toEqual([{}]);
    // A click alone changes nothing; the started event does.
    expect(captureButton().dataset.status).toBe('idle');

    mock.event('capture-started', rhino);
    await flush();
    expect(captureButton().textContent).toBe('Capturing…');
    expect((captureButton() as HTMLButtonElement).disabled).toBe(true);

    mock.event('capture-done', { sources: [], note: null });
    await flush();
    expect(captureButton().textContent).toBe('Captured');
    await act(async () => void vi.advanceTimersByTime(DONE_SHOWN_MS - 1));
    expect(captureButton().dataset.status).toBe('done');
    await act(async () => void vi.advanceTimersByTime(1));
    expect(captureButton().dataset.status).toBe('idle');

    mock.event('capture-error', 'No window to capture.');
    await flush();
    expect(captureButton().textContent).toBe("Couldn't capture");
    expect(pill().title).toBe('No window to capture.');
    await act(async () => void vi.advanceTimersByTime(ERROR_SHOWN_MS));
    expect(captureButton().dataset.status).toBe('idle');
    expect(pill().title).toBe('Drag to move');
  });

  it("does not let an earlier outcome's timer end a later capture early", async () => {
    render(<MiniCaptureBar />);
    await flush();
    mock.event('capture-done', { sources: [], note: null });
    await flush();
    await act(async () => void vi.advanceTimersByTime(DONE_SHOWN_MS - 100));
    mock.event('capture-started', rhino);
    await flush();
    await act(async () => void vi.advanceTimersByTime(200));
    expect(captureButton().dataset.status).toBe('busy');
    mock.event('capture-error', 'Blocked.');
    await flush();
    await act(async () => void vi.advanceTimersByTime(ERROR_SHOWN_MS - 1));
    expect(captureButton().dataset.status).toBe('error');
  });

  it('Render raises the main window before asking for a render, and not at all when that fails', async () => {
    render(<MiniCaptureBar />);
    await flush();
    const render_ = screen.getByTitle('Render the newest capture');
    fireEvent.click(render_);
    await flush();
    const sent = mock.messages.filter((m) => m.cmd === 'show_main_window' || m.kind === 'emit');
    expect(sent.map((m) => m.cmd ?? `${m.event}:${JSON.stringify(m.payload)}`)).toEqual([
      'show_main_window',
      'auto-render:null',
    ]);

    mock.reset({ show_main_window: { ok: false, error: 'gone' } });
    fireEvent.click(render_);
    await flush();
    expect(mock.messages.map((m) => m.cmd ?? m.kind)).toEqual(['show_main_window']);
  });

  it('Open and Hide call their commands', async () => {
    render(<MiniCaptureBar />);
    await flush();
    mock.reset(mock.handlers);
    fireEvent.click(screen.getByTitle('Open Kavelo'));
    fireEvent.click(screen.getByTitle('Hide the mini bar (tray menu brings it back)'));
    await flush();
    expect(mock.messages.map((m) => m.cmd)).toEqual(['show_main_window', 'hide_minibar']);
  });
});
