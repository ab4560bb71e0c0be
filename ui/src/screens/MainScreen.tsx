import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { NativeApi, listenEvent } from '../native/api';
import type { AppStateView, CaptureResult, Settings, Source } from '../native/types';
import { SIGNED_OUT, error_text } from '../native/errors';
import { show_toast } from '../toast/toasts';
import { captureToastText, progressText, toggleRef } from '../main/labels';
import { startPoll } from '../main/poll';
import {
  historyVersion,
  loadVersions,
  saveVersions,
  versionsOf,
  withVersions,
  type HistoryItem,
  type RenderVersion,
  type VersionsMap,
} from '../main/versions';
import { Logo } from '../widgets/Logo';
import { Spinner } from '../widgets/Spinner';
import { CaptureColumn } from './CaptureColumn';
import { HeaderBar } from './HeaderBar';
import { HistoryColumn } from './HistoryColumn';
import { SignInScreen } from './SignInScreen';
import { Viewer } from './Viewer';
import { animate_version, render_source, type FlowHost } from '../prompt/flows';
import { PromptPanel } from '../prompt/PromptPanel';
import { FrameDialog } from '../settings/FrameDialog';
import { SettingsDrawer } from '../settings/SettingsDrawer';

export const ACCOUNT_POLL_MS = 120_000;

const ignore = () => {};
const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

function pageStorage(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

/** The main window: loading view, then the sign-in screen or the main layout. */
export function MainScreen() {
  const [appState, setAppState] = useState<AppStateView | null>(null);
  const [settings, setSettingsState] = useState<Settings | null>(null);
  const [sources, setSourcesState] = useState<Source[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [refs, setRefs] = useState<string[]>([]);
  const [versions, setVersions] = useState<VersionsMap>(() => loadVersions(pageStorage()));
  const [current, setCurrent] = useState<RenderVersion | null>(null);
  const [credits, setCredits] = useState<number | null>(null);
  const [online, setOnline] = useState(true);
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<string | null>(null);
  const [capturing, setCapturing] = useState(false);
  const [history, setHistory] = useState<HistoryItem[]>([]);
  const [styleWords, setStyleWords] = useState<string[]>([]);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [adjusting, setAdjusting] = useState<Source | null>(null);

  // Event handlers read the latest values, not those of when they subscribed.
  const alive = useRef(true);
  const latest = useRef({ settings: null as Settings | null, sources: [] as Source[], versions });
  latest.current.versions = versions;
  const picked = useRef({ selected, refs });
  picked.current = { selected, refs };
  const setSettings = useCallback((s: Settings) => {
    latest.current.settings = s;
    setSettingsState(s);
  }, []);
  const setSources = useCallback((list: Source[]) => {
    latest.current.sources = list;
    setSourcesState(list);
  }, []);

  const markSignedOut = useCallback(() => setAppState((s) => (s ? { ...s, signedIn: false } : s)), []);

  const refreshAccount = useCallback(
    () =>
      NativeApi.account().then(
        (reply) => {
          if (!alive.current) return;
          const c = isObject(reply) ? reply.credits : undefined;
          setCredits(typeof c === 'number' && Number.isFinite(c) ? c : null);
          setOnline(true);
        },
        (e) => {
          if (!alive.current) return;
          if (error_text(e) === SIGNED_OUT) markSignedOut();
          else setOnline(false);
        },
      ),
    [markSignedOut],
  );

  const refreshHistory = useCallback(() => {
    NativeApi.history().then((reply) => {
      if (!alive.current) return;
      const designs = isObject(reply) ? reply.designs : undefined;
      setHistory(Array.isArray(designs) ? designs.filter(isObject) : []);
    }, ignore);
  }, []);

  const loadAppState = useCallback(() => {
    NativeApi.state().then((reply) => {
      if (!alive.current || !isObject(reply)) return;
      const list = Array.isArray(reply.sources) ? reply.sources : [];
      setAppState(reply);
      if (reply.settings) setSettings(reply.settings);
      setSources(list);
      setSelected((sel) => sel ?? list[0]?.id ?? null);
      if (reply.signedIn) {
        refreshAccount();
        refreshHistory();
      }
    }, ignore);
  }, [refreshAccount, refreshHistory, setSettings, setSources]);

  const handleServiceError = useCallback(
    (failure: unknown) => {
      const text = error_text(failure);
      if (text === SIGNED_OUT) {
        show_toast('error', 'Your Kavelo sign-in has ended. Sign in again.');
        markSignedOut();
      } else show_toast('error', text);
    },
    [markSignedOut],
  );

  // The render and video flows read the screen's latest state when they need it.
  const flowHost = useMemo<FlowHost>(
    () => ({
      api: NativeApi,
      selectedId: () => picked.current.selected,
      firstSourceId: () => latest.current.sources[0]?.id ?? null,
      refs: () => picked.current.refs,
      select: setSelected,
      setBusy,
      setProgress,
      addVersions: (id, fresh, limit) => setVersions((map) => withVersions(map, id, fresh, limit)),
      setCurrent,
      setCredits,
      refreshAccount: () => void refreshAccount(),
      refreshHistory,
      serviceError: handleServiceError,
      toast: show_toast,
    }),
    [handleServiceError, refreshAccount, refreshHistory],
  );

  // Closing the drawer reads the app state again for the live connectors only.
  const closeSettings = useCallback(() => {
    setSettingsOpen(false);
    NativeApi.state().then((reply) => {
      if (alive.current && isObject(reply)) setAppState(reply);
    }, ignore);
  }, []);
  const closeAdjusting = useCallback(() => setAdjusting(null), []);

  // The overlays belong to the signed-in layout: a sign-out, whatever its
  // path, closes them so that the next sign-in starts without them.
  const signedIn = appState?.signedIn;
  useEffect(() => {
    if (signedIn !== false) return;
    setSettingsOpen(false);
    setAdjusting(null);
  }, [signedIn]);

  // Start: the state once, the account every two minutes, signed in or not.
  useEffect(() => {
    alive.current = true;
    loadAppState();
    const stopPoll = startPoll(() => refreshAccount(), ACCOUNT_POLL_MS);
    return () => {
      alive.current = false;
      stopPoll();
    };
  }, [loadAppState, refreshAccount]);

  // The store keeps every change; a storage that refuses it costs only the copy.
  const firstVersions = useRef(true);
  useEffect(() => {
    if (firstVersions.current) {
      firstVersions.current = false;
      return;
    }
    saveVersions(pageStorage(), versions);
  }, [versions]);

  // A newly selected source shows its newest result and cannot be its own reference.
  useEffect(() => {
    setCurrent(versionsOf(latest.current.versions, selected)[0] ?? null);
    if (selected !== null) setRefs((r) => (r.includes(selected) ? r.filter((x) => x !== selected) : r));
  }, [selected]);

  const projectId = settings?.projectId ?? null;
  useEffect(() => {
    if (projectId === null) {
      setStyleWords([]);
      return;
    }
    NativeApi.project(projectId).then(
      (reply) => {
        if (!alive.current || latest.current.settings?.projectId !== projectId) return;
        const style = isObject(reply) ? reply.style : undefined;
        const words = isObject(style) ? style.words : undefined;
        setStyleWords(Array.isArray(words) ? words.filter((w): w is string => typeof w === 'string') : []);
      },
      () => {
        if (alive.current && latest.current.settings?.projectId === projectId) setStyleWords([]);
      },
    );
    refreshHistory();
  }, [projectId, refreshHistory]);

  useEffect(() => {
    const onCaptureDone = (payload: CaptureResult) => {
      setCapturing(false);
      const list = isObject(payload) && Array.isArray(payload.sources) ? payload.sources : [];
      const first = list[0];
      if (!first) return;
      setSelected(first.id);
      const text = captureToastText({ sources: list, note: null });
      if (text) {
        show_toast(
          'ok',
          text,
          first.windowImage ? { label: 'Wrong area? Adjust', run: () => setAdjusting(first) } : undefined,
        );
      }
      if (typeof payload.note === 'string' && payload.note) show_toast('info', payload.note);
    };
    const stops = [
      listenEvent('sources-changed', (list) => {
        if (!Array.isArray(list)) return;
        setSources(list);
        // A reference to a source that left the list could not be unticked any more.
        setRefs((r) => (r.every((id) => list.some((s) => s.id === id)) ? r : r.filter((id) => list.some((s) => s.id === id))));
      }),
      listenEvent('capture-started', () => setCapturing(true)),
      listenEvent('capture-done', onCaptureDone),
      listenEvent('capture-error', (text) => {
        setCapturing(false);
        show_toast('error', error_text(text));
      }),
      listenEvent('auth-changed', () => loadAppState()),
      listenEvent('settings-changed', (s) => {
        if (isObject(s)) setSettings(s);
      }),
      listenEvent('render-progress', (step) => setProgress(progressText(step))),
      listenEvent('auto-render', (id) => {
        const prompt = latest.current.settings?.prompt ?? '';
        void render_source(flowHost, prompt, typeof id === 'string' ? id : (latest.current.sources[0]?.id ?? null));
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [flowHost, loadAppState, setSettings, setSources]);

  if (!appState || !settings) {
    return (
      <div className="flex h-full items-center justify-center gap-3 text-ink/60" data-testid="loading">
        <Logo size={28} />
        <Spinner />
      </div>
    );
  }
  if (!appState.signedIn) return <SignInScreen onDone={loadAppState} />;

  const source = sources.find((s) => s.id === selected) ?? null;
  return (
    <div className="flex h-full flex-col">
      <HeaderBar
        settings={settings}
        credits={credits}
        online={online}
        onSettings={() => setSettingsOpen(true)}
        onSettingsChange={setSettings}
      />
      <div className="flex min-h-0 flex-1">
        <CaptureColumn
          settings={settings}
          sources={sources}
          selected={selected}
          refs={refs}
          capturing={capturing}
          onSettings={setSettings}
          onSelect={setSelected}
          onToggleRef={(id) => setRefs((r) => toggleRef(r, id))}
          onAdjust={setAdjusting}
          liveConnectors={Array.isArray(appState.liveConnectors) ? appState.liveConnectors : []}
        />
        <main className="flex min-w-0 flex-1 flex-col gap-3 bg-[#100f0e] px-[18px] py-4">
          <Viewer
            source={source}
            versions={versionsOf(versions, selected)}
            current={current}
            onPick={setCurrent}
            busy={busy}
            progress={progress}
          />
          <PromptPanel
            settings={settings}
            styleWords={styleWords}
            canRender={source !== null}
            canAnimate={!!current && !current.videoUrl}
            busy={busy}
            onRender={(prompt) => void render_source(flowHost, prompt)}
            onAnimate={(camera, seconds) => void animate_version(flowHost, current, selected, camera, seconds)}
            onSettings={setSettings}
          />
        </main>
        <HistoryColumn
          items={history}
          activeUrl={current?.imageUrl ?? null}
          onRefresh={refreshHistory}
          onPick={(item) => setCurrent(historyVersion(item))}
        />
      </div>
      {settingsOpen && (
        <SettingsDrawer
          settings={settings}
          live={Array.isArray(appState.liveConnectors) ? appState.liveConnectors : []}
          authKind={appState.authKind}
          version={appState.version}
          onClose={closeSettings}
          onSettings={setSettings}
          onSignedOut={markSignedOut}
        />
      )}
      {adjusting && <FrameDialog source={adjusting} onClose={closeAdjusting} />}
    </div>
  );
}
