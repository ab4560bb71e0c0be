import { Coins, Settings as Gear } from 'lucide-react';
import { NativeApi } from '../native/api';
import type { Settings } from '../native/types';
import { SERVICE_BASE_URL, serviceDomain } from '../config';
import { Logo } from '../widgets/Logo';
import { WindowButtons } from '../widgets/WindowButtons';
import { ProjectPicker } from './ProjectPicker';

const ignore = () => {};

export function HeaderBar({
  settings,
  credits,
  online,
  onSettings,
  onSettingsChange,
}: {
  settings: Settings;
  credits: number | null;
  online: boolean;
  onSettings: () => void;
  onSettingsChange: (s: Settings) => void;
}) {
  return (
    <header
      data-drag-region
      className="flex h-[46px] shrink-0 items-center gap-3 border-b border-noir-2 pl-3.5 pr-2"
    >
      <Logo size={22} />
      <span data-drag-region className="font-display text-[21px] tracking-[0.08em]">
        Kavelo
      </span>
      <div className="h-5 w-px bg-noir-3" />
      <ProjectPicker settings={settings} onChange={onSettingsChange} />
      <div data-drag-region className="h-full flex-1" />
      <span className="flex items-center gap-2 text-[12.5px] text-ink/55" data-testid="online">
        <span className={online ? 'dot' : 'dot off'} />
        {online ? 'Online' : 'Offline'}
      </span>
      <button
        type="button"
        title={`Credits — top up on ${serviceDomain()}`}
        onClick={() => NativeApi.openUrl(`${SERVICE_BASE_URL}/app/subscription`).catch(ignore)}
        className="flex items-center gap-1.5 rounded-full border border-noir-3 px-3 py-1 font-mono text-xs hover:border-noir-4"
        data-testid="credits"
      >
        <Coins size={14} className="text-bronze" />
        {credits === null ? '—' : credits.toLocaleString()} credits
      </button>
      <button
        type="button"
        aria-label="Settings"
        onClick={onSettings}
        className="flex h-8 w-8 items-center justify-center rounded-md text-ink/55 hover:bg-noir-2 hover:text-ink"
      >
        <Gear size={17} />
      </button>
      <WindowButtons />
    </header>
  );
}
