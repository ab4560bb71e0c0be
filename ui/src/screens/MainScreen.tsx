import { useCallback, useEffect, useRef, useState } from 'react';
import { NativeApi, listenEvent } from '../native/api';
import type { AppStateView } from '../native/types';
import { Logo } from '../widgets/Logo';
import { Spinner } from '../widgets/Spinner';
import { WindowButtons } from '../widgets/WindowButtons';
import { SignInScreen } from './SignInScreen';

/** The main window: loading view, then the sign-in screen or the main layout. */
export function MainScreen() {
  const [appState, setAppState] = useState<AppStateView | null>(null);
  const alive = useRef(true);

  const loadAppState = useCallback(() => {
    NativeApi.state().then(
      (reply) => {
        if (alive.current) setAppState(reply);
      },
      () => {},
    );
  }, []);

  useEffect(() => {
    alive.current = true;
    loadAppState();
    const stop = listenEvent('auth-changed', loadAppState);
    return () => {
      alive.current = false;
      stop();
    };
  }, [loadAppState]);

  if (!appState || !appState.settings) {
    return (
      <div className="flex h-full items-center justify-center gap-3 text-ink/60" data-testid="loading">
        <Logo size={28} />
        <Spinner />
      </div>
    );
  }
  if (!appState.signedIn) return <SignInScreen onDone={loadAppState} />;
  return (
    <div className="flex h-full flex-col">
      <div data-drag-region className="flex h-11 shrink-0 items-center gap-2.5 border-b border-noir-2 pl-4 pr-3">
        <Logo />
        <span className="font-display text-lg">Kavelo</span>
        <div className="flex-1" />
        <WindowButtons />
      </div>
      <div className="flex-1" />
    </div>
  );
}
