import type { WindowOp } from './bridge';

// Presses on these, even inside a drag region, are the control's own; so are
// presses anywhere on a menu that opens from a control in the region (its
// padding, its scroll bar, its non-button rows).
const CONTROLS = 'button, a, input, textarea, select, label, [role="button"], [role="switch"], [role="menu"]';

/**
 * Lets elements marked with data-drag-region move the window: a press with
 * the main button starts dragging, a double press toggles maximised.
 * Returns the operation that removes the listener.
 */
export function installDragRegions(
  root: Document,
  run: (op: WindowOp) => Promise<void>,
): () => void {
  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const region = e.target.closest('[data-drag-region]');
    if (!region) return;
    const control = e.target.closest(CONTROLS);
    if (control && region.contains(control)) return;
    e.preventDefault();
    run(e.detail === 2 ? 'toggleMaximize' : 'startDragging').catch(() => {});
  };
  root.addEventListener('mousedown', onMouseDown);
  return () => root.removeEventListener('mousedown', onMouseDown);
}
