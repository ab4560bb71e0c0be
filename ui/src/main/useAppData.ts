// The records the main window shows, as the native side last sent them: the
// app state, the settings and the sources.
import { useCallback, useRef, useState } from 'react';
import type { AppStateView, Settings, Source } from '../native/types';

export function useAppData() {
  const [appState, setAppState] = useState<AppStateView | null>(null);
  const [settings, setSettingsState] = useState<Settings | null>(null);
  const [sources, setSourcesState] = useState<Source[]>([]);
  // Event handlers read the latest values, not those of when they subscribed.
  const latest = useRef({ settings: null as Settings | null, sources: [] as Source[] });
  const setSettings = useCallback((s: Settings) => {
    latest.current.settings = s;
    setSettingsState(s);
  }, []);
  const setSources = useCallback((list: Source[]) => {
    latest.current.sources = list;
    setSourcesState(list);
  }, []);
  const markSignedOut = useCallback(() => setAppState((s) => (s ? { ...s, signedIn: false } : s)), []);
  return { appState, setAppState, settings, setSettings, sources, setSources, latest, markSignedOut };
}
