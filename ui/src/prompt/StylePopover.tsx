import { Check, X } from 'lucide-react';
import { useRef, type RefObject } from 'react';
import { useDismiss } from './dismiss';
import { STYLE_CATALOGUE, hasPhrase, type StyleItem } from './styles';

/** The whole catalogue as chips; a chip adds its phrase to the prompt or takes it out. */
export function StylePopover({
  prompt,
  onToggle,
  onClose,
  anchor,
}: {
  prompt: string;
  onToggle: (item: StyleItem) => void;
  onClose: () => void;
  /** The chip that opens and closes the popover. */
  anchor?: RefObject<HTMLElement | null>;
}) {
  const panel = useRef<HTMLDivElement>(null);
  useDismiss(panel, true, onClose, anchor);
  return (
    <div
      ref={panel}
      role="dialog"
      aria-label="More styles"
      data-testid="style-popover"
      className="absolute bottom-10 left-0 z-30 w-[640px] max-w-[calc(100vw-420px)] rounded-xl border border-noir-3 bg-noir-1 p-4 shadow-lg"
    >
      <div className="mb-3 flex items-center gap-3">
        <span className="flex-1 text-[13px] text-ink/60">
          Click to add to the prompt, click again to remove. Mix as many as you like.
        </span>
        <button type="button" aria-label="Close" onClick={onClose} className="text-ink/50 hover:text-ink">
          <X size={15} />
        </button>
      </div>
      <div className="flex max-h-[360px] flex-col gap-3.5 overflow-y-auto">
        {STYLE_CATALOGUE.map((g) => (
          <div key={g.name}>
            <div className="eyebrow mb-2">{g.name}</div>
            <div className="flex flex-wrap gap-1.5">
              {g.items.map((item) => {
                const on = hasPhrase(prompt, item.phrase);
                return (
                  <button
                    key={item.label}
                    type="button"
                    title={item.phrase}
                    aria-pressed={on}
                    onClick={() => onToggle(item)}
                    className={`chip ${on ? 'on' : ''}`}
                  >
                    {on && <Check size={12} />}
                    {item.label}
                  </button>
                );
              })}
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}
