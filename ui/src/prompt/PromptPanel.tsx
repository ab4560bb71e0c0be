import { Check, Clapperboard, Image, Lock, LockOpen, Palette, Sparkles } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { NativeApi } from '../native/api';
import type { Settings, SettingsPatch } from '../native/types';
import { Spinner } from '../widgets/Spinner';
import { useDismiss } from './dismiss';
import { Dropdown, type DropdownOption } from './Dropdown';
import { StylePopover } from './StylePopover';
import {
  CREDIT_COSTS,
  QUICK_ITEMS,
  hasPhrase,
  imagePrice,
  moreCount,
  renderCost,
  toggle_style_phrase,
  videoAllowed,
  type StyleItem,
} from './styles';

const SIZES: DropdownOption<string>[] = [
  ['1080p', '1080p'],
  ['2k', '2K'],
  ['4k', '4K'],
].map(([value, label]) => ({ value, label, hint: `${imagePrice(value)} cr` }));

const COUNTS: DropdownOption<number>[] = [1, 2, 3, 4].map((n) => ({
  value: n,
  label: `${n} ${n === 1 ? 'option' : 'options'}`,
}));

const SECONDS = ['4', '6', '8'] as const;

export interface PromptPanelProps {
  settings: Settings;
  styleWords: string[];
  canRender: boolean;
  canAnimate: boolean;
  busy: boolean;
  onRender: (prompt: string) => void;
  onAnimate: (camera: string, seconds: string) => void;
  onSettings: (settings: Settings) => void;
}

export function PromptPanel({
  settings,
  styleWords,
  canRender,
  canAnimate,
  busy,
  onRender,
  onAnimate,
  onSettings,
}: PromptPanelProps) {
  const [prompt, setPrompt] = useState(settings.prompt);
  const [stylesOpen, setStylesOpen] = useState(false);
  const [animateOpen, setAnimateOpen] = useState(false);
  const [seconds, setSeconds] = useState<string>('6');
  const [camera, setCamera] = useState('');
  const box = useRef<HTMLTextAreaElement>(null);
  const animateBox = useRef<HTMLDivElement>(null);
  const moreChip = useRef<HTMLButtonElement>(null);
  const closeAnimate = useCallback(() => setAnimateOpen(false), []);
  const closeStyles = useCallback(() => setStylesOpen(false), []);
  useDismiss(animateBox, animateOpen, closeAnimate);

  // The render command stores the prompt it was given; a stored change shows here.
  useEffect(() => setPrompt(settings.prompt), [settings.prompt]);

  const change = (patch: SettingsPatch) => NativeApi.setSettings(patch).then(onSettings, () => {});
  const toggle = (item: StyleItem) => {
    setPrompt((p) => toggle_style_phrase(p, item));
    box.current?.focus();
  };

  const keep = settings.keepGeometry !== false;
  const more = moreCount(prompt);
  const allowed = videoAllowed(settings.aspect);

  return (
    <section className="flex flex-col gap-2.5 rounded-[14px] border border-noir-3 bg-noir-1 px-3.5 py-3" data-testid="prompt-panel">
      <div className="flex items-start gap-1.5">
        <div className="relative flex flex-1 flex-wrap gap-1.5">
          {settings.projectId && styleWords.length > 0 && (
            <button
              type="button"
              className={`chip ${settings.applyStyle ? 'on' : ''}`}
              title={`The project's learned style: ${styleWords.join(', ')}`}
              onClick={() => change({ applyStyle: !settings.applyStyle })}
            >
              <Sparkles size={12} /> Project style{settings.applyStyle ? '' : ' off'}
            </button>
          )}
          {QUICK_ITEMS.map((item) => {
            const on = hasPhrase(prompt, item.phrase);
            return (
              <button
                key={item.label}
                type="button"
                className={`chip ${on ? 'on' : ''}`}
                title={item.phrase}
                aria-pressed={on}
                onClick={() => toggle(item)}
              >
                {on && <Check size={12} />}
                {item.label}
              </button>
            );
          })}
          <button
            type="button"
            className={`chip ${stylesOpen || more > 0 ? 'on' : ''}`}
            aria-expanded={stylesOpen}
            ref={moreChip}
            onClick={() => setStylesOpen(!stylesOpen)}
          >
            <Palette size={12} /> More styles{more > 0 ? ` · ${more}` : ''}
          </button>
          {stylesOpen && <StylePopover prompt={prompt} onToggle={toggle} onClose={closeStyles} anchor={moreChip} />}
        </div>
        <div className="flex shrink-0 gap-1.5">
          <button
            type="button"
            className={`chip ${keep ? 'on' : ''}`}
            title={
              keep
                ? 'On: the render keeps your model exactly (walls, furniture, camera). Click to allow edits.'
                : 'Off: Kavelo may change furniture, objects and details as you describe. Walls, openings and camera stay.'
            }
            onClick={() => change({ keepGeometry: !keep })}
          >
            {keep ? <Lock size={12} /> : <LockOpen size={12} />}
            {keep ? 'Keep geometry' : 'Allow edits'}
          </button>
          <Dropdown title="Render size" value={settings.resolution} options={SIZES} onChange={(resolution) => change({ resolution })} />
          <Dropdown
            title="How many versions per render"
            value={settings.options}
            options={COUNTS}
            onChange={(options) => change({ options })}
          />
        </div>
      </div>
      <div className="flex items-end gap-3">
        <textarea
          ref={box}
          rows={2}
          aria-label="Prompt"
          value={prompt}
          onChange={(e) => setPrompt(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
              e.preventDefault();
              if (canRender && !busy) onRender(prompt);
            }
          }}
          placeholder={
            keep
              ? 'Describe materials, light and mood. E.g. warm evening light, green glazed tiles behind the bar, oak tables with brass details.'
              : 'Describe the changes too. E.g. replace the sofa with a green velvet one, add a large rug and plants by the window.'
          }
          className="min-h-[46px] flex-1 resize-none bg-transparent text-[14.5px] leading-[1.45] text-ink outline-none placeholder:text-ink/35"
        />
        <div ref={animateBox} className="relative">
          <button
            type="button"
            className="btn-line h-[42px] px-3.5"
            disabled={!canAnimate || busy}
            title={canAnimate ? undefined : 'Render first, then animate it'}
            aria-expanded={animateOpen}
            onClick={() => setAnimateOpen(!animateOpen)}
          >
            <Clapperboard size={16} /> Animate
          </button>
          {animateOpen && (
            <div
              role="dialog"
              aria-label="Video of this render"
              className="absolute bottom-12 right-0 z-30 flex w-[300px] flex-col gap-2.5 rounded-xl border border-noir-3 bg-noir-1 p-3 shadow-lg"
            >
              <div className="eyebrow">Video of this render</div>
              {!allowed && <div className="text-xs text-bronze-2">Videos need a 16:9 or 9:16 frame.</div>}
              <input
                className="field w-full text-[13px]"
                placeholder="Camera move, e.g. slow dolly towards the window"
                value={camera}
                onChange={(e) => setCamera(e.currentTarget.value)}
              />
              <div className="seg">
                {SECONDS.map((s) => (
                  <button key={s} type="button" className={s === seconds ? 'on' : ''} aria-pressed={s === seconds} onClick={() => setSeconds(s)}>
                    {s} s
                  </button>
                ))}
              </div>
              <button
                type="button"
                className="btn-bronze h-9 w-full text-[13px]"
                disabled={!allowed}
                onClick={() => {
                  setAnimateOpen(false);
                  onAnimate(camera, seconds);
                }}
              >
                Make video · {Number(seconds) * CREDIT_COSTS.videoPerSecond} credits
              </button>
            </div>
          )}
        </div>
        <button
          type="button"
          className="btn-bronze h-[42px] px-[18px] text-[14.5px]"
          title="Ctrl+Enter"
          disabled={!canRender || busy}
          onClick={() => onRender(prompt)}
        >
          {busy ? <Spinner /> : <Image size={17} />} Render{' '}
          <span className="font-mono text-xs opacity-70" data-testid="render-cost">
            {renderCost(settings.resolution, settings.options)}
          </span>
        </button>
      </div>
    </section>
  );
}
