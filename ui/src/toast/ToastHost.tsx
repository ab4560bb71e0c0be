import { useSyncExternalStore } from 'react';
import { AlertCircle, CircleCheck, X } from 'lucide-react';
import { toasts as defaultService, type Toast, type ToastService } from './toasts';

const BORDER: Record<Toast['kind'], string> = {
  error: 'border-danger/50',
  ok: 'border-teal/45',
  info: 'border-noir-3',
};

export function ToastHost({ service = defaultService }: { service?: ToastService }) {
  const list = useSyncExternalStore(
    (onChange) => service.subscribe(onChange),
    () => service.current(),
  );
  return (
    <div
      className="pointer-events-none fixed bottom-5 left-1/2 z-[1000] flex w-[560px] max-w-[90vw] -translate-x-1/2 flex-col gap-2"
      aria-live="polite"
    >
      {list.map((t) => (
        <div
          key={t.id}
          role={t.kind === 'error' ? 'alert' : 'status'}
          data-kind={t.kind}
          className={`pointer-events-auto flex items-center gap-3 rounded-xl border bg-noir-0/95 px-3.5 py-2.5 text-[13px] shadow-2xl backdrop-blur ${BORDER[t.kind]}`}
        >
          {t.kind === 'error' ? (
            <AlertCircle size={16} className="shrink-0 text-danger" />
          ) : (
            <CircleCheck size={16} className="shrink-0 text-teal" />
          )}
          <span className="min-w-0 flex-1 break-words">{t.text}</span>
          {t.action && (
            <button
              type="button"
              className="shrink-0 text-bronze-2 hover:underline"
              onClick={() => {
                t.action!.run();
                service.dismiss(t.id);
              }}
            >
              {t.action.label}
            </button>
          )}
          <button
            type="button"
            aria-label="Close"
            className="shrink-0 text-ink/40 hover:text-ink"
            onClick={() => service.dismiss(t.id)}
          >
            <X size={14} />
          </button>
        </div>
      ))}
    </div>
  );
}
