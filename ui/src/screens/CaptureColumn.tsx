import { useEffect, useState } from 'react';
import { Aperture, Crop, Layers, MousePointerClick, Upload, X } from 'lucide-react';
import { NativeApi } from '../native/api';
import type { CurrentTarget, LiveConnector, Settings, SettingsPatch, Source } from '../native/types';
import { error_text } from '../native/errors';
import { show_toast } from '../toast/toasts';
import { targetLabel } from '../labels';
import { ALLOWED_ASPECTS, frameSize, methodLabel, sourceTitle } from '../main/labels';
import { startPoll } from '../main/poll';
import { Spinner } from '../widgets/Spinner';
import { Switch } from '../widgets/Switch';
import { TargetPicker } from './TargetPicker';

export const TARGET_POLL_MS = 1000;
const ignore = () => {};
const toastError = (e: unknown) => show_toast('error', error_text(e));

export interface CaptureColumnProps {
  settings: Settings;
  sources: Source[];
  selected: string | null;
  refs: string[];
  capturing: boolean;
  onSettings: (s: Settings) => void;
  onSelect: (id: string) => void;
  onToggleRef: (id: string) => void;
  onAdjust: (s: Source) => void;
  liveConnectors: LiveConnector[];
}

export function CaptureColumn(p: CaptureColumnProps) {
  const { settings } = p;
  const [polled, setPolled] = useState<CurrentTarget>({ target: null, connector: null, pinned: null });

  useEffect(
    () =>
      startPoll(
        (alive) =>
          NativeApi.currentTarget().then((reply) => {
            if (alive() && reply && typeof reply === 'object') {
              setPolled({ target: reply.target ?? null, connector: reply.connector ?? null, pinned: reply.pinned ?? null });
            }
          }, ignore),
        TARGET_POLL_MS,
        0,
      ),
    [],
  );

  const patch = (change: SettingsPatch) => NativeApi.setSettings(change).then(p.onSettings, ignore);
  const label = targetLabel(polled.target);
  const [w, h] = frameSize(settings.aspect, settings.longEdge);
  const hasConnector = polled.connector !== null;

  return (
    <aside className="flex w-[292px] shrink-0 flex-col gap-5 border-r border-noir-2 px-4 py-[18px]">
      <section className="flex flex-col gap-2.5">
        <div className="eyebrow">Capture</div>
        <TargetPicker target={polled.target} connector={polled.connector} pinned={polled.pinned} />
        <button
          type="button"
          disabled={p.capturing}
          onClick={() => NativeApi.capture('capture').catch(ignore)}
          data-testid="capture"
          className={`btn-bronze h-[66px] !justify-start gap-3 !rounded-[14px] px-5 text-base shadow-[0_8px_30px_#c29a6240] ${p.capturing ? 'pulse' : ''}`}
        >
          {p.capturing ? <Spinner size={20} /> : <Aperture size={22} />}
          <span className="flex flex-col items-start leading-tight">
            <span>{p.capturing ? 'Capturing…' : label ? `Capture ${label}` : 'Capture view'}</span>
            <span className="text-[11.5px] font-normal opacity-75">{settings.hotkey || 'No shortcut'}</span>
          </span>
        </button>
      </section>

      <section className="flex flex-col gap-2">
        <div className="flex items-center justify-between">
          <span className="eyebrow">Frame</span>
          <span className="font-mono text-[11px] text-ink/40" data-testid="output-size">
            {w} × {h}
          </span>
        </div>
        <div className="seg" role="group" aria-label="Aspect">
          {ALLOWED_ASPECTS.map((a) => (
            <button
              type="button"
              key={a}
              aria-pressed={settings.aspect === a}
              className={settings.aspect === a ? 'on' : ''}
              onClick={() => patch({ aspect: a })}
            >
              {a}
            </button>
          ))}
        </div>
        <SwitchRow label="Hide grid & axes" on={settings.hideGrid} onChange={(v) => patch({ hideGrid: v })} />
        <SwitchRow
          label="Render right after capture"
          on={settings.renderAfterCapture}
          onChange={(v) => patch({ renderAfterCapture: v })}
        />
      </section>

      <section className="flex min-h-0 flex-1 flex-col gap-1.5">
        <div className="flex items-center justify-between">
          <span className="eyebrow">Sources</span>
          <span className="text-[11.5px] text-ink/40" data-testid="source-count">
            {p.sources.length} of 5
          </span>
        </div>
        <div className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto" data-testid="sources">
          {p.sources.length === 0 ? (
            <div className="flex flex-col items-center gap-2 rounded-xl border border-dashed border-noir-3 p-4 text-center text-[12.5px] leading-relaxed text-ink/45">
              <MousePointerClick size={18} className="text-ink/35" />
              <span>
                Work in your model, then press <span className="text-ink/75">{settings.hotkey || 'Capture'}</span>. The
                view lands here, framed {settings.aspect}.
              </span>
            </div>
          ) : (
            p.sources.map((s) => (
              <SourceRow
                key={s.id}
                source={s}
                selected={s.id === p.selected}
                isRef={p.refs.includes(s.id)}
                onSelect={p.onSelect}
                onToggleRef={p.onToggleRef}
                onAdjust={p.onAdjust}
              />
            ))
          )}
        </div>
        <div className="flex gap-2">
          <button
            type="button"
            className="btn-line h-9 flex-1 text-[12.5px]"
            onClick={() => NativeApi.importFiles().catch(toastError)}
          >
            <Upload size={14} /> Upload
          </button>
          <button
            type="button"
            className="btn-line h-9 flex-1 text-[12.5px]"
            disabled={!hasConnector || p.capturing}
            title={hasConnector ? 'Send every saved view / scene / camera' : 'Needs the connector in this program (Settings › Connectors)'}
            onClick={() => NativeApi.capture('views').catch(ignore)}
          >
            <Layers size={14} /> All saved views
          </button>
        </div>
        {p.liveConnectors.length === 0 && (
          <p className="text-[11px] text-ink/35">
            Tip: install a connector (Settings) for exact captures without toolbars or grid.
          </p>
        )}
      </section>
    </aside>
  );
}

function SwitchRow({ label, on, onChange }: { label: string; on: boolean; onChange: (on: boolean) => void }) {
  return (
    <div className="flex items-center justify-between text-[13px] text-ink/65">
      {label}
      <Switch label={label} on={on} onChange={onChange} />
    </div>
  );
}

function SourceRow({
  source,
  selected,
  isRef,
  onSelect,
  onToggleRef,
  onAdjust,
}: {
  source: Source;
  selected: boolean;
  isRef: boolean;
  onSelect: (id: string) => void;
  onToggleRef: (id: string) => void;
  onAdjust: (s: Source) => void;
}) {
  const look = selected
    ? 'border-bronze/55 bg-bronze/7'
    : isRef
      ? 'border-teal/40 hover:bg-noir-1'
      : 'border-transparent hover:bg-noir-1';
  return (
    <div
      role="listitem"
      aria-selected={selected}
      data-source={source.id}
      onClick={() => onSelect(source.id)}
      className={`group flex cursor-pointer items-center gap-2.5 rounded-[10px] border p-[7px] ${look}`}
    >
      <img src={source.thumb} alt="" draggable={false} className="h-[47px] w-[84px] shrink-0 rounded-md object-cover" />
      <div className="flex min-w-0 flex-1 flex-col">
        <span className="truncate text-[12.5px] font-medium">{sourceTitle(source)}</span>
        <span className="truncate text-[11px] text-ink/40">
          {source.appLabel} · {methodLabel(source.method)}
        </span>
        {!selected && (
          <button
            type="button"
            onClick={(e) => {
              e.stopPropagation();
              onToggleRef(source.id);
            }}
            className={`self-start text-[11px] hover:text-teal ${
              isRef ? 'text-teal' : 'text-ink/35 opacity-0 group-hover:opacity-100'
            }`}
          >
            {isRef ? '✓ Reference' : '+ Use as reference'}
          </button>
        )}
      </div>
      <div className="hidden flex-col group-hover:flex">
        {source.windowImage && (
          <button
            type="button"
            title="Adjust the frame for this program"
            aria-label="Adjust the frame for this program"
            onClick={(e) => {
              e.stopPropagation();
              onAdjust(source);
            }}
            className="flex h-6 w-6 items-center justify-center rounded-md text-ink/50 hover:bg-noir-3"
          >
            <Crop size={13} />
          </button>
        )}
        <button
          type="button"
          title="Remove"
          aria-label="Remove"
          onClick={(e) => {
            e.stopPropagation();
            NativeApi.removeSource(source.id).catch(toastError);
          }}
          className="flex h-6 w-6 items-center justify-center rounded-md text-ink/50 hover:bg-noir-3 hover:text-danger"
        >
          <X size={13} />
        </button>
      </div>
    </div>
  );
}
