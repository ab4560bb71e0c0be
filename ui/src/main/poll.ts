// Repeating calls to the native side. The next call is scheduled only after
// the previous reply, so calls never overlap, and once stopped no reply
// reaches the screen any more.

/** Runs `task` after `firstDelayMs`, then `everyMs` after each settled reply. */
export function startPoll(
  task: (alive: () => boolean) => Promise<unknown>,
  everyMs: number,
  firstDelayMs: number = everyMs,
): () => void {
  let alive = true;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const isAlive = () => alive;
  const run = () => {
    timer = undefined;
    let pending: Promise<unknown>;
    try {
      pending = Promise.resolve(task(isAlive));
    } catch {
      pending = Promise.resolve();
    }
    pending.then(schedule, schedule);
  };
  const schedule = () => {
    if (alive) timer = setTimeout(run, everyMs);
  };
  if (firstDelayMs <= 0) run();
  else timer = setTimeout(run, firstDelayMs);
  return () => {
    alive = false;
    if (timer !== undefined) clearTimeout(timer);
  };
}
