import { ToastHost } from '../toast/ToastHost';
import { MainScreen } from './MainScreen';

/** What the main window's page shows: its screen and the toasts over it. */
export default function MainWindow() {
  return (
    <>
      <MainScreen />
      <ToastHost />
    </>
  );
}
