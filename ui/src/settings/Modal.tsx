import { X } from 'lucide-react';
import { useEffect, type ReactNode } from 'react';

/** A centred panel over a dark layer; Escape, the close button or a press on the layer closes it. */
export function Modal({
  title,
  onClose,
  children,
  wide = false,
}: {
  title: string;
  onClose: () => void;
  children: ReactNode;
  wide?: boolean;
}) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-6"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-label={title}
        className={`flex max-h-full w-full flex-col overflow-hidden rounded-2xl border border-noir-3 bg-noir-0 shadow-lg ${wide ? 'max-w-[1100px]' : 'max-w-[520px]'}`}
      >
        <div className="flex items-center border-b border-noir-2 px-5 py-3.5">
          <h2 className="flex-1 font-display text-xl">{title}</h2>
          <button type="button" aria-label="Close" onClick={onClose} className="text-ink/50 hover:text-ink">
            <X size={18} />
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto">{children}</div>
      </div>
    </div>
  );
}
