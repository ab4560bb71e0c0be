import { options } from 'preact';

/**
 * Runs the page's effects in a task of their own right after each commit, so
 * that listeners are in place and the first asks go out at once. Preact would
 * otherwise wait for the next animation frame, which a hidden window never
 * draws, and then for a timer, which a hidden page throttles.
 */
export function runEffectsAfterCommit(): void {
  options.requestAnimationFrame = (flush) => {
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => {
      port1.close();
      flush();
    };
    port2.postMessage(null);
  };
}
