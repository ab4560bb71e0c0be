import { options, render } from 'preact';
import { useEffect, useState } from 'react';
import { afterEach, expect, it, vi } from 'vitest';
import { runEffectsAfterCommit } from './effects';

const before = options.requestAnimationFrame;
afterEach(() => {
  // Unmount before the hook goes: Preact defers an unmounted tree's clean-ups
  // to after the paint, and without the hook it waits on a frame and a real
  // timer that can fire after the file's window is gone.
  render(null, document.body);
  options.requestAnimationFrame = before;
  vi.useRealTimers();
});

// A hidden window draws no frames, and its timers may wait long: here neither comes.
it('runs effects and their clean-ups after a commit without a frame or a timer', async () => {
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation(() => 0);
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  runEffectsAfterCommit();
  const seen: string[] = [];
  let setCount = (_: number) => {};
  let reached = () => {};
  function Counter() {
    const [count, set] = useState(0);
    setCount = set;
    useEffect(() => {
      seen.push(`on ${count}`);
      reached();
      return () => {
        seen.push(`off ${count}`);
        reached();
      };
    }, [count]);
    return <p>{count}</p>;
  }
  const ran = () => new Promise<void>((resolve) => (reached = resolve));

  let next = ran();
  render(<Counter />, document.body);
  await next;
  next = ran();
  setCount(1);
  await next;
  expect(seen).toEqual(['on 0', 'off 0', 'on 1']);

  next = ran();
  render(null, document.body);
  await next;
  expect(seen).toEqual(['on 0', 'off 0', 'on 1', 'off 1']);
}, 2000);
