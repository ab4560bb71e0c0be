import { Check, Download, LogOut, Plug, Trash2, Undo2, X } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { SERVICE_BASE_URL } from '../config';
import { APP_LABELS } from '../labels';
import { NativeApi } from '../native/api';
import { error_text } from '../native/errors';
import type { ConnectorStatus, LiveConnector, Settings, SettingsPatch } from '../native/types';
import { show_toast } from '../toast/toasts';
import { Spinner } from '../widgets/Spinner';
import { Switch } from '../widgets/Switch';
import { KeyRecorder } from './KeyRecorder';

export const OUTPUT_SIZES = [1536, 2048, 3072] as const;

const appLabel = (key: string) => (Object.hasOwn(APP_LABELS, key) ? APP_LABELS[key] : key);

/** How a hand-set frame's program is named; other programs' keys carry an "x:" prefix. */
export const taughtLabel = (key: string) =>
  Object.hasOwn(APP_LABELS, key) ? APP_LABELS[key] : key.startsWith('x:') ? key.slice(2) : key;

/** The status line of a connector box. */
export function connectorLine(status: ConnectorStatus, connected: boolean): string {
  if (connected) return 'Connected now';
  if (status.installed.length > 0) return `Installed in ${status.installed.join(', ')}`;
  if (status.versions.length > 0) return `Found ${status.versions.join(', ')}`;
  return 'Not found on this PC';
}

function SettingRow({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <div className="flex items-center gap-4 py-2.5">
      <div className="min-w-0 flex-1">
        <div className="text-[13.5px]">{label}</div>
        {hint && <div className="text-xs text-ink/45">{hint}</div>}
      </div>
      {children}
    </div>
  );
}

export interface SettingsDrawerProps {
  settings: Settings;
  live: LiveConnector[];
  authKind: string | null;
  version: string;
  onClose: () => void;
  onSettings: (settings: Settings) => void;
  onSignedOut: () => void;
}

export function SettingsDrawer({ settings, live, authKind, version, onClose, onSettings, onSignedOut }: SettingsDrawerProps) {
  const [statuses, setStatuses] = useState<ConnectorStatus[] | null>(null);
  const [busyApp, setBusyApp] = useState<string | null>(null);

  const loadStatuses = useCallback(
    () =>
      NativeApi.connectors().then(
        (list) => setStatuses(Array.isArray(list) ? list : []),
        (e) => show_toast('error', error_text(e)),
      ),
    [],
  );
  useEffect(() => {
    loadStatuses();
  }, [loadStatuses]);

  const change = (patch: SettingsPatch) =>
    NativeApi.setSettings(patch).then(onSettings, (e) => show_toast('error', error_text(e)));

  const act = (key: string, run: () => Promise<unknown>) => {
    setBusyApp(key);
    run()
      .catch((e) => show_toast('error', error_text(e)))
      .finally(() => {
        setBusyApp(null);
        loadStatuses();
      });
  };
  const install = (key: string) =>
    act(key, () =>
      NativeApi.installConnector(key).then((labels) =>
        show_toast('ok', `Installed in ${(Array.isArray(labels) ? labels : []).join(', ')}. Restart the program to load it.`),
      ),
    );
  const remove = (key: string) =>
    act(key, () => NativeApi.removeConnector(key).then(() => show_toast('ok', `Removed the ${appLabel(key)} connector.`)));

  const taught = Object.keys(settings.taught ?? {});

  return (
    <div
      className="fixed inset-0 z-40 bg-black/50"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <aside
        aria-label="Settings"
        className="absolute inset-y-0 right-0 flex w-[520px] flex-col border-l border-noir-3 bg-noir-0 shadow-lg"
      >
        <div className="flex items-center border-b border-noir-2 px-5 py-3.5">
          <h2 className="flex-1 font-display text-[22px]">Settings</h2>
          <button type="button" aria-label="Close" onClick={onClose} className="text-ink/50 hover:text-ink">
            <X size={18} />
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-5 pb-8">
          <div className="eyebrow mt-5">Connectors</div>
          <p className="mt-2 text-[12.5px] leading-relaxed text-ink/50">
            With a connector, the program draws the view itself at the exact frame size: no toolbars, grid or other
            windows, and every saved view in one click. Without one, Kavelo still captures the viewport from the window.
          </p>
          <div className="mt-3 flex flex-col gap-2" data-testid="connectors">
            {statuses === null ? (
              <div className="flex items-center text-[13px] text-ink/50">
                <Spinner size={14} />
                &nbsp;Looking for programs…
              </div>
            ) : (
              statuses.map((s) => {
                const connected = live.some((c) => c.app === s.app);
                const installed = s.installed.length > 0;
                return (
                  <div key={s.app} data-app={s.app} className="rounded-xl border border-noir-3 bg-noir-1 px-3.5 py-3">
                    <div className="flex items-center gap-3">
                      <Plug
                        size={17}
                        className={connected ? 'text-teal' : installed ? 'text-bronze' : 'text-ink/30'}
                      />
                      <div className="min-w-0 flex-1">
                        <div className="text-sm font-medium">{s.label}</div>
                        <div className="truncate text-xs text-ink/45">{connectorLine(s, connected)}</div>
                      </div>
                      {busyApp === s.app ? (
                        <Spinner size={16} />
                      ) : installed ? (
                        <>
                          <button
                            type="button"
                            className="btn-line h-8 px-3 text-xs"
                            title="Reinstall / update"
                            onClick={() => install(s.app)}
                          >
                            <Undo2 size={13} /> Update
                          </button>
                          <button
                            type="button"
                            className="btn-line h-8 w-8"
                            title="Remove"
                            aria-label="Remove"
                            onClick={() => remove(s.app)}
                          >
                            <Trash2 size={13} />
                          </button>
                        </>
                      ) : (
                        <button
                          type="button"
                          className="btn-bronze h-8 px-3 text-[12.5px]"
                          disabled={s.versions.length === 0}
                          onClick={() => install(s.app)}
                        >
                          <Download size={14} /> Install
                        </button>
                      )}
                    </div>
                    {installed && s.note && <div className="mt-2 text-[11.5px] text-ink/40">{s.note}</div>}
                  </div>
                );
              })
            )}
          </div>

          <div className="eyebrow mt-7">Capture</div>
          <SettingRow label="Shortcut" hint="Works from inside any program while Kavelo runs.">
            <KeyRecorder value={settings.hotkey} onChange={(hotkey) => change({ hotkey })} />
          </SettingRow>
          <SettingRow label="Output size" hint="Long side of every capture.">
            <div className="seg w-[200px]" role="group" aria-label="Output size">
              {OUTPUT_SIZES.map((n) => (
                <button
                  key={n}
                  type="button"
                  className={settings.longEdge === n ? 'on' : ''}
                  aria-pressed={settings.longEdge === n}
                  onClick={() => change({ longEdge: n })}
                >
                  {n}
                </button>
              ))}
            </div>
          </SettingRow>
          <SettingRow label="Mini capture bar" hint="Floats at the top of the screen while you model.">
            <Switch label="Mini capture bar" on={settings.miniBar} onChange={(miniBar) => change({ miniBar })} />
          </SettingRow>
          <SettingRow label="Hide grid & axes" hint="Connectors only.">
            <Switch label="Hide grid & axes" on={settings.hideGrid} onChange={(hideGrid) => change({ hideGrid })} />
          </SettingRow>
          {taught.length > 0 && (
            <div data-testid="taught">
              <div className="mt-3 text-[13.5px]">Frames you adjusted by hand</div>
              {taught.map((key) => (
                <div key={key} className="flex items-center py-1.5 text-[13px] text-ink/70">
                  <span className="flex-1">{taughtLabel(key)}</span>
                  <button
                    type="button"
                    className="text-xs text-ink/45 hover:text-danger"
                    onClick={() => NativeApi.forgetFrame(key).then(onSettings, () => {})}
                  >
                    Use automatic again
                  </button>
                </div>
              ))}
            </div>
          )}

          <div className="eyebrow mt-7">Account</div>
          <SettingRow
            label={authKind === 'apikey' ? 'Signed in with an API key' : 'Signed in with Kavelo'}
            hint={`Kavelo 2.0 · build ${version}`}
          >
            <button
              type="button"
              className="btn-line h-8 px-3 text-[12.5px]"
              onClick={() => NativeApi.signOut().then(onSignedOut, () => {})}
            >
              <LogOut size={14} /> Sign out
            </button>
          </SettingRow>
          <div className="mt-2 flex items-center gap-1 text-xs text-ink/40">
            <Check size={13} /> Captures stay on this PC until you render; renders are saved to your Kavelo Library.
          </div>
          <button
            type="button"
            className="mt-3 text-[12.5px] text-bronze hover:underline"
            onClick={() => NativeApi.openUrl(`${SERVICE_BASE_URL}/windows/tutorial`).catch(() => {})}
          >
            How to use Kavelo for Windows ↗
          </button>
        </div>
      </aside>
    </div>
  );
}
