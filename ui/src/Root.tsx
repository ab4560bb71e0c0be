import { MainScreen } from './screens/MainScreen';
import { MiniCaptureBar } from './screens/MiniCaptureBar';
import { ToastHost } from './toast/ToastHost';
import { ErrorBoundary } from './widgets/ErrorBoundary';

/** The capture bar's window loads the page with ?view=minibar; every other address is the main window. */
export function isMinibar(search: string): boolean {
  return new URLSearchParams(search).get('view') === 'minibar';
}

export function Root({ search = window.location.search }: { search?: string }) {
  return (
    <ErrorBoundary>
      {isMinibar(search) ? (
        <MiniCaptureBar />
      ) : (
        <>
          <MainScreen />
          <ToastHost />
        </>
      )}
    </ErrorBoundary>
  );
}
