// The signed-in main window: header, capture column, viewer and prompt,
// history, and the overlays, drawn from the main screen's state. Most of the
// page's code is here, in a chunk that the sign-in screen and the capture bar
// never wait for.
import type { MainScreenState } from '../main/useMainScreen';
import { historyVersion, versionsOf } from '../main/versions';
import type { AppStateView, Settings } from '../native/types';
import { PromptPanel } from '../prompt/PromptPanel';
import { FrameDialog } from '../settings/FrameDialog';
import { SettingsDrawer } from '../settings/SettingsDrawer';
import { CaptureColumn } from './CaptureColumn';
import { HeaderBar } from './HeaderBar';
import { HistoryColumn } from './HistoryColumn';
import { Viewer } from './Viewer';

export default function MainLayout({
  main,
  appState,
  settings,
}: {
  main: MainScreenState;
  appState: AppStateView;
  settings: Settings;
}) {
  const { sources, setSettings, markSignedOut, account, versions, selection, overlays } = main;
  const { selected, setSelected, refs } = selection;
  const { current, setCurrent } = versions;
  const source = sources.find((s) => s.id === selected) ?? null;
  const live = Array.isArray(appState.liveConnectors) ? appState.liveConnectors : [];
  return (
    <div className="flex h-full flex-col">
      <HeaderBar
        settings={settings}
        credits={account.credits}
        online={account.online}
        onSettings={overlays.openSettings}
        onSettingsChange={setSettings}
      />
      <div className="flex min-h-0 flex-1">
        <CaptureColumn
          settings={settings}
          sources={sources}
          selected={selected}
          refs={refs}
          capturing={main.capturing}
          onSettings={setSettings}
          onSelect={setSelected}
          onToggleRef={selection.toggle}
          onAdjust={overlays.setAdjusting}
          liveConnectors={live}
        />
        <main className="flex min-w-0 flex-1 flex-col gap-3 bg-[#100f0e] px-[18px] py-4">
          <Viewer
            source={source}
            versions={versionsOf(versions.versions, selected)}
            current={current}
            onPick={setCurrent}
            busy={main.busy}
            progress={main.progress}
          />
          <PromptPanel
            settings={settings}
            styleWords={main.styleWords}
            canRender={source !== null}
            canAnimate={!!current && !current.videoUrl}
            busy={main.busy}
            onRender={main.renderSource}
            onAnimate={main.animate}
            onSettings={setSettings}
          />
        </main>
        <HistoryColumn
          items={main.history}
          activeUrl={current?.imageUrl ?? null}
          onRefresh={main.refreshHistory}
          onPick={(item) => setCurrent(historyVersion(item))}
        />
      </div>
      {overlays.settingsOpen && (
        <SettingsDrawer
          settings={settings}
          live={live}
          authKind={appState.authKind}
          version={appState.version}
          onClose={overlays.closeSettings}
          onSettings={setSettings}
          onSignedOut={markSignedOut}
        />
      )}
      {overlays.adjusting && <FrameDialog source={overlays.adjusting} onClose={overlays.closeAdjusting} />}
    </div>
  );
}
