import { useEffect, useRef, useState } from 'react';
import { Aperture, Check, Image, Maximize2, X } from 'lucide-react';
import { NativeApi, emitAutoRender, listenEvent } from '../native/api';
import { targetLabel } from '../labels';
import { startPoll } from '../main/poll';
import { Logo } from '../widgets/Logo';
import { Spinner } from '../widgets/Spinner';

export type BarStatus = 'idle' | 'busy' | 'done' | 'error';

export const TARGET_POLL_MS = 1000;
export const DONE_SHOWN_MS = 1800;
export const ERROR_SHOWN_MS = 4000;

const ignore = () => {};
const NO_TARGET_LABEL = 'view';

const CAPTURE_LOOK: Record<BarStatus, string> = {
  idle: 'bg-bronze text-onbronze hover:bg-bronze-2',
  busy: 'bg-bronze text-onbronze',
  done: 'bg-teal text-[#062421]',
  error: 'bg-danger/90 text-white',
};

/**
 * The name the Capture button gives the target, asked for every second. Only
 * a new name is set as state: the usual answer (nothing changed, as a fresh
 * but equal object) ends here without a state change, a render or a paint.
 */
function usePolledTargetLabel(): string {
  const [label, setLabel] = useState(NO_TARGET_LABEL);
  const shown = useRef(label);
  // The next ask waits for the last reply, so a slow native side never has
  // calls piling up, nor an older reply overwriting a newer target.
  useEffect(
    () =>
      startPoll(
        (alive) =>
          NativeApi.currentTarget().then((reply) => {
            const next = targetLabel(reply?.target ?? null) ?? NO_TARGET_LABEL;
            if (!alive() || next === shown.current) return;
            shown.current = next;
            setLabel(next);
          }, ignore),
        TARGET_POLL_MS,
        0,
      ),
    [],
  );
  return label;
}

export function MiniCaptureBar() {
  const label = usePolledTargetLabel();
  const [status, setStatus] = useState<BarStatus>('idle');
  const [errorText, setErrorText] = useState('');
  const resetTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    document.body.classList.add('transparent');
    return () => document.body.classList.remove('transparent');
  }, []);

  useEffect(() => {
    // Each outcome replaces the one before: an older outcome's timer must not
    // end a newer state early.
    const show = (next: BarStatus, backToIdleAfter?: number) => {
      clearTimeout(resetTimer.current);
      resetTimer.current = undefined;
      setStatus(next);
      if (backToIdleAfter !== undefined) {
        resetTimer.current = setTimeout(() => setStatus('idle'), backToIdleAfter);
      }
    };
    const stops = [
      listenEvent('capture-started', () => show('busy')),
      listenEvent('capture-done', () => show('done', DONE_SHOWN_MS)),
      listenEvent('capture-error', (text) => {
        setErrorText(typeof text === 'string' ? text : '');
        show('error', ERROR_SHOWN_MS);
      }),
    ];
    return () => {
      stops.forEach((stop) => stop());
      clearTimeout(resetTimer.current);
    };
  }, []);

  return (
    <div className="h-full p-[3px]">
      <div
        data-drag-region
        title={status === 'error' ? errorText : 'Drag to move'}
        className="flex h-[38px] items-center gap-1.5 rounded-full border border-noir-3 bg-noir-0/95 pr-1 pl-2.5 shadow-[0_8px_24px_rgba(0,0,0,0.5)]"
      >
        <Logo size={16} />
        <button
          type="button"
          data-status={status}
          disabled={status === 'busy'}
          onClick={() => NativeApi.capture().catch(ignore)}
          className={`flex h-7 min-w-0 flex-1 items-center justify-center gap-1.5 rounded-full px-3 text-[12px] font-medium transition-colors ${CAPTURE_LOOK[status]}`}
        >
          {status === 'busy' ? <Spinner size={13} /> : status === 'done' ? <Check size={14} className="shrink-0" /> : <Aperture size={14} className="shrink-0" />}
          <span className="truncate">
            {status === 'idle' && `Capture ${label}`}
            {status === 'busy' && 'Capturing…'}
            {status === 'done' && 'Captured'}
            {status === 'error' && "Couldn't capture"}
          </span>
        </button>
        <button
          type="button"
          title="Render the newest capture"
          onClick={() => NativeApi.showMain().then(() => emitAutoRender()).catch(ignore)}
          className="flex h-7 shrink-0 items-center rounded-full px-2 text-[12px] text-ink/60 hover:bg-noir-2 hover:text-ink"
        >
          <Image size={13} />
          &nbsp;Render
        </button>
        <button
          type="button"
          title="Open Kavelo"
          aria-label="Open Kavelo"
          onClick={() => NativeApi.showMain().catch(ignore)}
          className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full text-ink/55 hover:bg-noir-2 hover:text-ink"
        >
          <Maximize2 size={13} />
        </button>
        <button
          type="button"
          title="Hide the mini bar (tray menu brings it back)"
          aria-label="Hide the mini bar"
          onClick={() => NativeApi.hideMinibar().catch(ignore)}
          className="flex h-7 w-6 shrink-0 items-center justify-center rounded-full text-ink/35 hover:text-ink"
        >
          <X size={13} />
        </button>
      </div>
    </div>
  );
}
