import { useState } from 'react';
import { Download, ExternalLink, WandSparkles } from 'lucide-react';
import { NativeApi } from '../native/api';
import { assetUrl } from '../native/asset';
import type { Source } from '../native/types';
import { error_text } from '../native/errors';
import { show_toast } from '../toast/toasts';
import { SERVICE_BASE_URL } from '../config';
import { downloadName } from '../main/labels';
import type { RenderVersion } from '../main/versions';
import { Spinner } from '../widgets/Spinner';
import { CompareSlider } from './CompareSlider';

export type ViewerTab = 'compare' | 'render' | 'source';
const TABS: ViewerTab[] = ['compare', 'render', 'source'];
const ignore = () => {};

/** The capture file; its time makes a replaced file bypass the web view's cache. */
export const captureImageUrl = (s: Source) => `${assetUrl(s.path)}?v=${s.createdAt}`;

export function Viewer({
  source,
  versions,
  current,
  onPick,
  busy,
  progress,
}: {
  source: Source | null;
  versions: RenderVersion[];
  current: RenderVersion | null;
  onPick: (v: RenderVersion) => void;
  busy: boolean;
  progress: string | null;
}) {
  const [tab, setTab] = useState<ViewerTab>('compare');
  const shown: ViewerTab = current ? tab : 'source';

  const download = () => {
    if (!current) return;
    const video = !!current.videoUrl;
    const url = current.videoUrl || current.imageUrl;
    NativeApi.download(url, downloadName(source?.view, Date.now(), video)).then(
      (path) => {
        if (typeof path === 'string') show_toast('ok', `Saved to ${path}`);
      },
      (e) => show_toast('error', error_text(e)),
    );
  };

  const media = 'pointer-events-none h-full w-full object-contain';
  let stage: React.ReactNode = null;
  if (!source && !current) {
    stage = (
      <div className="flex h-full flex-col items-center justify-center p-10 text-center">
        <div className="font-display text-[30px] text-ink/80">Capture your view</div>
        <p className="mt-2 max-w-[440px] text-sm leading-relaxed text-ink/50">
          Work in Rhino, SketchUp, Revit, 3ds Max or Blender as usual. Press the capture shortcut or the Capture
          button: Kavelo finds the viewport and frames it the same way every time.
        </p>
      </div>
    );
  } else if (shown === 'compare' && current && !current.videoUrl) {
    if (source) stage = <CompareSlider before={captureImageUrl(source)} after={current.imageUrl} />;
  } else if ((shown === 'render' || shown === 'compare') && current) {
    stage = current.videoUrl ? (
      <video src={current.videoUrl} controls autoPlay loop className="h-full w-full object-contain" data-testid="stage-video" />
    ) : (
      <img src={current.imageUrl} alt="" draggable={false} className={media} data-testid="stage-render" />
    );
  } else if (shown === 'source' && source) {
    stage = <img src={captureImageUrl(source)} alt="" draggable={false} className={media} data-testid="stage-source" />;
  }

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3">
      <div className="flex items-center gap-2.5">
        <div className="flex gap-1 rounded-[10px] border border-noir-3 bg-noir-1 p-[3px]" role="tablist">
          {TABS.map((t) => (
            <button
              type="button"
              role="tab"
              key={t}
              aria-selected={shown === t}
              disabled={t !== 'source' && !current}
              onClick={() => setTab(t)}
              className={`rounded-[7px] px-3 py-[5px] text-[12.5px] capitalize disabled:opacity-35 ${
                shown === t ? 'bg-noir-3 text-ink' : 'text-ink/60'
              }`}
            >
              {t}
            </button>
          ))}
        </div>
        <div className="flex-1" />
        <button
          type="button"
          className="btn-line h-8 px-3 text-[12.5px]"
          title="Open this render in the Kavelo Brisel"
          disabled={!current?.imageId}
          onClick={() =>
            current?.imageId &&
            NativeApi.openUrl(`${SERVICE_BASE_URL}/app?edit=${encodeURIComponent(current.imageId)}`).catch(ignore)
          }
        >
          <WandSparkles size={15} /> Edit in Brisel
        </button>
        <button
          type="button"
          className="btn-line h-8 px-3 text-[12.5px]"
          disabled={!current}
          onClick={() => current && NativeApi.openUrl(current.videoUrl || current.imageUrl).catch(ignore)}
        >
          <ExternalLink size={15} /> Open
        </button>
        <button
          type="button"
          className="btn-line h-8 w-[34px]"
          title="Download"
          aria-label="Download"
          disabled={!current}
          onClick={download}
        >
          <Download size={15} />
        </button>
      </div>

      <div
        className="relative min-h-0 flex-1 overflow-hidden rounded-xl border border-noir-2 bg-[#0e0d0c]"
        data-testid="stage"
      >
        {stage}
        {busy && (
          <div className="absolute inset-0 flex items-center justify-center bg-black/45 backdrop-blur-[2px]">
            <div
              className="flex items-center rounded-xl border border-noir-3 bg-noir-0/90 px-4 py-3 text-[13.5px]"
              data-testid="busy"
            >
              <Spinner />
              &nbsp;{progress ?? 'Working…'}
            </div>
          </div>
        )}
      </div>

      {versions.length > 0 && (
        <div className="flex shrink-0 items-center gap-2 overflow-x-auto" data-testid="versions">
          <span className="eyebrow">Versions</span>
          {versions.map((v) => (
            <button
              type="button"
              key={`${v.at}${v.imageUrl}`}
              aria-pressed={v === current}
              onClick={() => onPick(v)}
              className={`relative h-[52px] w-[92px] shrink-0 overflow-hidden rounded-[7px] ${
                v === current ? 'border-2 border-bronze' : 'border border-noir-3'
              }`}
            >
              <img src={v.imageUrl} alt="" draggable={false} className="h-full w-full object-cover" />
              {v.videoUrl && (
                <span className="absolute bottom-0.5 right-0.5 rounded bg-black/70 px-1 text-[9px] text-white">VIDEO</span>
              )}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
