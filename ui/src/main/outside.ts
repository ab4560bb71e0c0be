import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';

/** While `open`, a mouse press anywhere outside `ref`'s element calls `close`. */
export function useOutsidePress(ref: RefObject<HTMLElement | null>, open: boolean, close: () => void) {
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const el = ref.current;
      if (el && e.target instanceof Node && !el.contains(e.target)) close();
    };
    document.addEventListener('mousedown', onDown, true);
    return () => document.removeEventListener('mousedown', onDown, true);
  }, [ref, open, close]);
}

/**
 * A menu that opens and closes from its button and closes on a press outside
 * `box`; `onOpen` runs on each opening.
 */
export function useMenu(onOpen: () => void) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useOutsidePress(box, open, close);
  const toggle = () => {
    setOpen(!open);
    if (!open) onOpen();
  };
  return { open, box, close, toggle };
}
