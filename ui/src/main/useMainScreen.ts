// The main window's state and what changes it: the native records, the
// account, the history, the versions, the selection, the overlays, the
// flows' progress and the native events. The screens only draw it.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { NativeApi, listenEvent } from '../native/api';
import type { CaptureResult } from '../native/types';
import { SIGNED_OUT, error_text } from '../native/errors';
import { isObject } from '../native/records';
import { show_toast } from '../toast/toasts';
import { animate_version, render_source, type FlowHost } from '../prompt/flows';
import { captureToastText, progressText } from './labels';
import { useAccount } from './useAccount';
import { useAlive } from './useAlive';
import { useAppData } from './useAppData';
import { useHistory } from './useHistory';
import { useOverlays } from './useOverlays';
import { useSelection } from './useSelection';
import { useStyleWords } from './useStyleWords';
import { useVersions } from './useVersions';

const ignore = () => {};

export function useMainScreen() {
  const alive = useAlive();
  const data = useAppData();
  const { setAppState, setSettings, setSources, latest, markSignedOut } = data;
  const account = useAccount(alive, markSignedOut);
  const { refreshAccount, setCredits } = account;
  const { history, refreshHistory } = useHistory(alive);
  const versions = useVersions();
  const { addVersions, setCurrent } = versions;
  const selection = useSelection(versions.latest, setCurrent);
  const { setSelected, picked, keepRefsIn } = selection;
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<string | null>(null);
  const [capturing, setCapturing] = useState(false);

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
  }, [alive, refreshAccount, refreshHistory, setAppState, setSelected, setSettings, setSources]);

  // Closing the drawer reads the app state again for the live connectors only.
  const reloadAfterSettings = useCallback(() => {
    NativeApi.state().then((reply) => {
      if (alive.current && isObject(reply)) setAppState(reply);
    }, ignore);
  }, [alive, setAppState]);
  const overlays = useOverlays(data.appState?.signedIn, reloadAfterSettings);
  const { setAdjusting } = overlays;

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
      addVersions,
      setCurrent,
      setCredits,
      refreshAccount: () => void refreshAccount(),
      refreshHistory,
      serviceError: handleServiceError,
      toast: show_toast,
    }),
    [addVersions, handleServiceError, latest, picked, refreshAccount, refreshHistory, setCredits, setCurrent, setSelected],
  );

  // Start: the state once (the account is asked for every two minutes by its own hook).
  useEffect(() => {
    loadAppState();
  }, [loadAppState]);

  const projectId = data.settings?.projectId ?? null;
  const stillChosen = useCallback((id: string) => latest.current.settings?.projectId === id, [latest]);
  const styleWords = useStyleWords(projectId, stillChosen, alive);
  useEffect(() => {
    if (projectId !== null) refreshHistory();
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
        keepRefsIn(list);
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
  }, [flowHost, keepRefsIn, latest, loadAppState, setAdjusting, setSelected, setSettings, setSources]);

  const renderSource = useCallback((prompt: string) => void render_source(flowHost, prompt), [flowHost]);
  const animate = useCallback(
    (camera: string, seconds: string) =>
      void animate_version(flowHost, versions.current, selection.selected, camera, seconds),
    [flowHost, versions.current, selection.selected],
  );

  return {
    ...data,
    account,
    history,
    refreshHistory,
    versions,
    selection,
    overlays,
    busy,
    progress,
    capturing,
    styleWords,
    loadAppState,
    renderSource,
    animate,
  };
}

export type MainScreenState = ReturnType<typeof useMainScreen>;
