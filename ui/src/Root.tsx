import { MainScreen } from './screens/MainScreen';
import { MiniCaptureBar } from './screens/MiniCaptureBar';
import { ToastHost } from './toast/ToastHost';

/** The capture bar's window loads the page with ?view=minibar; every other address is the main window. */
export function isMinibar(search: string): boolean {
  return new URLSearchParams(search).get('view') === 'minibar';
}

export function Root({ search = window.location.search }: { search?: string }) {
  if (isMinibar(search)) return <MiniCaptureBar />;
  return (
    <>
      <MainScreen />
      <ToastHost />
    </>
  );
}
