import { useEffect, useRef, useState } from 'react';
import { NativeApi } from '../native/api';
import { error_text } from '../native/errors';
import type { FractionRect, Source, WindowImageView } from '../native/types';
import { show_toast } from '../toast/toasts';
import { Spinner } from '../widgets/Spinner';
import { Modal } from './Modal';

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/** The pointer's place as fractions of a box, each held within 0..1. */
export function fractionIn(box: { left: number; top: number; width: number; height: number }, x: number, y: number) {
  return [clamp01((x - box.left) / box.width), clamp01((y - box.top) / box.height)] as const;
}

/** The rectangle between two corners, as [x, y, width, height]. */
export function spanRect(a: readonly [number, number], b: readonly [number, number]): FractionRect {
  return [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.abs(a[0] - b[0]), Math.abs(a[1] - b[1])];
}

/** Draws the viewport frame on a window capture; the program uses it for that app from then on. */
export function FrameDialog({ source, onClose }: { source: Source; onClose: () => void }) {
  const [image, setImage] = useState<WindowImageView | null>(null);
  const [rect, setRect] = useState<FractionRect | null>(null);
  const [saving, setSaving] = useState(false);
  const picture = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    let alive = true;
    setImage(null);
    setRect(null);
    NativeApi.windowImage(source.id).then(
      (reply) => {
        if (!alive) return;
        setImage(reply);
        if (Array.isArray(reply?.detected) && reply.detected.length === 4) setRect(reply.detected);
      },
      (e) => {
        if (!alive) return;
        show_toast('error', error_text(e));
        close.current();
      },
    );
    return () => {
      alive = false;
    };
  }, [source.id]);

  const startDrag = (e: React.MouseEvent) => {
    const el = picture.current;
    if (!el || e.button !== 0) return;
    e.preventDefault();
    const at = (ev: MouseEvent | React.MouseEvent) => fractionIn(el.getBoundingClientRect(), ev.clientX, ev.clientY);
    const start = at(e);
    const move = (ev: MouseEvent) => setRect(spanRect(start, at(ev)));
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };

  const save = () => {
    if (!rect) return;
    setSaving(true);
    NativeApi.adjustFrame(source.id, rect)
      .then(
        () => {
          show_toast('ok', `Saved. Kavelo will use this frame for ${source.appLabel} from now on.`);
          close.current();
        },
        (e) => show_toast('error', error_text(e)),
      )
      .finally(() => setSaving(false));
  };

  const pct = (v: number) => `${v * 100}%`;
  return (
    <Modal wide title={`Adjust the frame for ${source.appLabel}`} onClose={onClose}>
      <div className="p-5">
        <p className="mb-3 text-[13px] text-ink/55">
          Drag over the viewport (leave out toolbars and panels). Kavelo remembers this for {source.appLabel}, so the next
          capture is one click again.
        </p>
        {image ? (
          <div
            ref={picture}
            data-testid="frame-picture"
            className="relative cursor-crosshair select-none overflow-hidden rounded-lg"
            onMouseDown={startDrag}
          >
            <img src={image.dataUrl} alt="" draggable={false} className="block w-full rounded-lg" />
            {rect && (
              <div
                data-testid="frame-rect"
                className="pointer-events-none absolute outline-2 outline-teal"
                style={{
                  left: pct(rect[0]),
                  top: pct(rect[1]),
                  width: pct(rect[2]),
                  height: pct(rect[3]),
                  boxShadow: '0 0 0 9999px rgba(0,0,0,0.55)',
                }}
              />
            )}
          </div>
        ) : (
          <div className="flex items-center justify-center gap-2 py-16 text-ink/50">
            <Spinner /> Loading…
          </div>
        )}
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" className="btn-line h-9 px-4" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn-bronze h-9 px-4" disabled={!rect || saving} onClick={save}>
            {saving && <Spinner size={14} />} Use this frame
          </button>
        </div>
      </div>
    </Modal>
  );
}
