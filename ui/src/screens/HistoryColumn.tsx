import { History, RefreshCw } from 'lucide-react';
import type { HistoryItem } from '../main/versions';

export function HistoryColumn({
  items,
  activeUrl,
  onRefresh,
  onPick,
}: {
  items: HistoryItem[];
  activeUrl: string | null;
  onRefresh: () => void;
  onPick: (item: HistoryItem) => void;
}) {
  const shown = items.filter((i) => typeof i?.image_url === 'string' && i.image_url);
  return (
    <aside className="flex w-[92px] shrink-0 flex-col items-center gap-2.5 border-l border-noir-2 px-3 py-3.5">
      <button type="button" title="Refresh history" aria-label="Refresh history" onClick={onRefresh} className="text-ink/40 hover:text-ink">
        <History size={17} />
      </button>
      <div className="flex min-h-0 flex-1 flex-col items-center gap-2.5 overflow-y-auto" data-testid="history">
        {items.length === 0 && (
          <button type="button" title="Load history" aria-label="Load history" onClick={onRefresh} className="text-ink/30 hover:text-ink/60">
            <RefreshCw size={15} />
          </button>
        )}
        {shown.map((item, i) => {
          const active = activeUrl !== null && activeUrl === item.image_url;
          return (
            <button
              type="button"
              key={`${item.id ?? ''}-${i}`}
              title={item.title || item.prompt || undefined}
              aria-pressed={active}
              onClick={() => onPick(item)}
              className={`relative h-[44px] w-[66px] shrink-0 overflow-hidden rounded-[7px] border ${
                active ? 'border-bronze' : 'border-noir-3 hover:border-noir-4'
              }`}
            >
              <img src={item.image_url ?? ''} alt="" loading="lazy" draggable={false} className="h-full w-full object-cover" />
              {item.video_url && (
                <span className="absolute bottom-0.5 right-0.5 rounded bg-black/70 px-1 text-[8px] text-white">VIDEO</span>
              )}
            </button>
          );
        })}
      </div>
    </aside>
  );
}
