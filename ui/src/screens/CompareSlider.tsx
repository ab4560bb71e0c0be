import { useEffect, useRef, useState } from 'react';

export function CompareSlider({ before, after }: { before: string; after: string }) {
  const [split, setSplit] = useState(50);
  const box = useRef<HTMLDivElement>(null);

  const follow = (clientX: number) => {
    const r = box.current?.getBoundingClientRect();
    if (!r || r.width <= 0) return;
    setSplit(Math.min(100, Math.max(0, ((clientX - r.left) / r.width) * 100)));
  };

  // While the button is held, the pointer moves the split anywhere in the
  // window. The listeners go on with the press itself: a move right after it
  // must not wait for the next commit's effects.
  const endDrag = useRef<(() => void) | null>(null);
  useEffect(() => () => endDrag.current?.(), []);
  const startDrag = () => {
    endDrag.current?.();
    const move = (e: MouseEvent) => follow(e.clientX);
    // The release ends the drag at once: a move already on its way must not
    // shift the split after the button is up.
    const up = () => stop();
    const stop = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      endDrag.current = null;
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    endDrag.current = stop;
  };

  const pic = 'pointer-events-none absolute inset-0 h-full w-full object-contain';
  return (
    <div
      ref={box}
      data-testid="compare"
      data-split={split}
      className="relative h-full w-full cursor-ew-resize select-none"
      onMouseDown={(e) => {
        e.preventDefault();
        follow(e.clientX);
        startDrag();
      }}
    >
      <img src={before} alt="" draggable={false} className={pic} />
      <img src={after} alt="" draggable={false} className={pic} style={{ clipPath: `inset(0 0 0 ${split}%)` }} />
      <div className="pointer-events-none absolute inset-y-0 w-0.5 -translate-x-1/2 bg-white" style={{ left: `${split}%` }}>
        <div className="absolute left-1/2 top-1/2 h-[34px] w-[34px] -translate-x-1/2 -translate-y-1/2 rounded-full border-2 border-white bg-noir-0/80" />
      </div>
      <span className="pointer-events-none absolute left-3 top-3 rounded-full bg-black/60 px-2.5 py-1 text-[11px] tracking-[0.14em] text-white">
        VIEWPORT
      </span>
      <span className="pointer-events-none absolute right-3 top-3 rounded-full bg-black/60 px-2.5 py-1 text-[11px] tracking-[0.14em] text-white">
        RENDER
      </span>
    </div>
  );
}
