import { useEffect, useState } from 'react';
import { useMainScreen } from '../main/useMainScreen';
import { Logo } from '../widgets/Logo';
import { Spinner } from '../widgets/Spinner';
import { SignInScreen } from './SignInScreen';

// The signed-in layout is most of the page's code. It loads after the first
// paint, so neither the loading view nor the sign-in screen waits for it, and
// a sign-in finds it there. (A lazy component would hold its first showing
// back behind the fallback's throttle.)
type Layout = typeof import('./MainLayout').default;
let layout: Layout | undefined;
let loading: Promise<Layout> | undefined;
const loadLayout = () => (loading ??= import('./MainLayout').then((m) => (layout = m.default)));

function LoadingView() {
  return (
    <div className="flex h-full items-center justify-center gap-3 text-ink/60" data-testid="loading">
      <Logo size={28} />
      <Spinner />
    </div>
  );
}

/** Runs `task` once the frame being drawn now has been painted. */
function afterNextPaint(task: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(task, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/** The main layout's code: asked for after the first paint, or at once when it is needed. */
function useLayout(needed: boolean): Layout | undefined {
  const [, setArrived] = useState(0);
  const [failure, setFailure] = useState<{ error: unknown } | null>(null);
  useEffect(() => {
    if (layout) return;
    let alive = true;
    const load = () =>
      void loadLayout().then(
        () => alive && setArrived((n) => n + 1),
        (error: unknown) => alive && setFailure({ error }),
      );
    if (needed) {
      load();
      return () => {
        alive = false;
      };
    }
    const cancel = afterNextPaint(load);
    return () => {
      alive = false;
      cancel();
    };
  }, [needed]);
  // A layout that cannot arrive shows as the page's error once it is needed.
  if (failure && needed) throw failure.error;
  return layout;
}

/** The main window: loading view, then the sign-in screen or the main layout. */
export function MainScreen() {
  const main = useMainScreen();
  const { appState, settings } = main;
  const MainLayout = useLayout(appState?.signedIn === true);

  if (!appState || !settings) return <LoadingView />;
  if (!appState.signedIn) return <SignInScreen onDone={main.loadAppState} />;
  if (!MainLayout) return <LoadingView />;
  return <MainLayout main={main} appState={appState} settings={settings} />;
}
