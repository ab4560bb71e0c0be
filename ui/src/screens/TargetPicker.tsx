import { useState } from 'react';
import { Plug } from 'lucide-react';
import { NativeApi } from '../native/api';
import type { CurrentTarget, TargetInfo } from '../native/types';
import { useMenu } from '../main/outside';

const ignore = () => {};

export function TargetPicker({
  target,
  connector,
  pinned,
}: {
  target: TargetInfo | null;
  connector: CurrentTarget['connector'];
  pinned: number | null;
}) {
  const [windows, setWindows] = useState<TargetInfo[]>([]);
  const { open, box, close, toggle } = useMenu(() =>
    NativeApi.targets().then(
      (list) => setWindows(Array.isArray(list) ? list : []),
      () => setWindows([]),
    ),
  );
  const pin = (hwnd: number | null) => {
    NativeApi.pinTarget(hwnd).catch(ignore);
    close();
  };

  const where = connector?.view || connector?.document || target?.document || 'active view';
  return (
    <div ref={box} className="relative">
      <button
        type="button"
        title="Change which program Capture uses"
        onClick={toggle}
        data-testid="target-picker"
        className={`flex w-full items-center gap-2 rounded-[10px] border px-3 py-2.5 text-left text-[12.5px] ${
          target ? 'border-teal/35 bg-teal/10' : 'border-noir-3 bg-noir-1'
        }`}
      >
        <span className={target ? 'dot' : 'dot off'} />
        <span className="min-w-0 flex-1 truncate">
          {target ? (
            <>
              <span className="font-medium">{target.label}</span>
              <span className="text-ink/55"> · {where}</span>
            </>
          ) : (
            <span className="text-ink/55">Click into your modelling program</span>
          )}
        </span>
        {connector ? (
          <span title="Connector installed: exact, clean captures" data-testid="connector-plug">
            <Plug size={15} className="text-teal" />
          </span>
        ) : (
          pinned !== null && (
            <span className="text-[10.5px] uppercase tracking-[0.14em] text-bronze-2">Pinned</span>
          )
        )}
      </button>
      {open && (
        <div
          role="menu"
          className="absolute left-0 top-11 z-40 max-h-[340px] w-[320px] overflow-y-auto rounded-xl border border-noir-3 bg-noir-1 p-1.5 text-[12.5px] shadow-2xl"
        >
          <div className="px-2.5 py-2 text-[11.5px] text-ink/45">
            Capture follows the program you used last. Pin a window to always capture it:
          </div>
          <button
            type="button"
            onClick={() => pin(null)}
            className={`flex w-full rounded-lg px-2.5 py-2 text-left hover:bg-noir-2 ${pinned === null ? 'text-teal' : ''}`}
          >
            Automatic&nbsp;<span className="text-ink/40">— last program used</span>
          </button>
          {windows.map((w) => (
            <button
              type="button"
              key={w.hwnd}
              onClick={() => pin(w.hwnd)}
              className="flex w-full items-center gap-2 rounded-lg px-2.5 py-2 text-left hover:bg-noir-2"
            >
              <span className="w-20 shrink-0 truncate font-medium">{w.label}</span>
              <span className="min-w-0 flex-1 truncate text-ink/45">{w.title}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
