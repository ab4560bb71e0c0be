import { useMainScreen } from '../main/useMainScreen';
import { Logo } from '../widgets/Logo';
import { Spinner } from '../widgets/Spinner';
import MainLayout from './MainLayout';
import { SignInScreen } from './SignInScreen';

/** The main window: loading view, then the sign-in screen or the main layout. */
export function MainScreen() {
  const main = useMainScreen();
  const { appState, settings } = main;
  if (!appState || !settings) {
    return (
      <div className="flex h-full items-center justify-center gap-3 text-ink/60" data-testid="loading">
        <Logo size={28} />
        <Spinner />
      </div>
    );
  }
  if (!appState.signedIn) return <SignInScreen onDone={main.loadAppState} />;
  return <MainLayout main={main} appState={appState} settings={settings} />;
}
