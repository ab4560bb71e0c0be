import { Check, ChevronDown } from 'lucide-react';
import { useCallback, useRef, useState } from 'react';
import { useDismiss } from './dismiss';

export interface DropdownOption<T> {
  value: T;
  label: string;
  hint?: string;
}

/** A chip that opens a list of choices at its right edge, above or below it. */
export function Dropdown<T extends string | number>({
  value,
  options,
  onChange,
  title,
  down = false,
}: {
  value: T;
  options: readonly DropdownOption<T>[];
  onChange: (value: T) => void;
  title: string;
  down?: boolean;
}) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useDismiss(box, open, close);
  const chosen = options.find((o) => o.value === value);
  return (
    <div ref={box} className="relative">
      <button
        type="button"
        title={title}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        className={`chip hover:border-noir-4 hover:text-ink ${open ? 'border-noir-4 text-ink' : ''}`}
      >
        {chosen ? chosen.label : String(value)}
        <ChevronDown size={12} className={open ? 'rotate-180' : ''} />
      </button>
      {open && (
        <div
          role="listbox"
          aria-label={title}
          className="absolute right-0 z-30 min-w-[170px] rounded-xl border border-noir-3 bg-noir-1 p-1 shadow-lg"
          style={down ? { top: 36 } : { bottom: 36 }}
        >
          {options.map((o) => {
            const on = o.value === value;
            return (
              <button
                key={String(o.value)}
                type="button"
                role="option"
                aria-selected={on}
                onClick={() => {
                  onChange(o.value);
                  setOpen(false);
                }}
                className={`flex w-full items-center gap-2 rounded-lg px-2.5 py-2 text-left text-[13px] ${on ? 'bg-noir-2 text-bronze-2' : 'text-ink/85 hover:bg-noir-2 hover:text-ink'}`}
              >
                <span className="flex-1">{o.label}</span>
                {o.hint && <span className="font-mono text-[11px] text-ink/45">{o.hint}</span>}
                <Check size={13} className={`text-bronze ${on ? 'visible' : 'invisible'}`} />
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
