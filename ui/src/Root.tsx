import type { ComponentType } from 'react';
import { ErrorBoundary } from './widgets/ErrorBoundary';

/** The capture bar's window loads the page with ?view=minibar; every other address is the main window. */
export function isMinibar(search: string): boolean {
  return new URLSearchParams(search).get('view') === 'minibar';
}

/**
 * The window's own screen. Each comes as code of its own, so the capture bar
 * never loads the main window's. One that cannot load draws as the page's error.
 */
export async function loadScreen(search: string): Promise<ComponentType> {
  try {
    return isMinibar(search)
      ? (await import('./screens/MiniCaptureBar')).MiniCaptureBar
      : (await import('./screens/MainWindow')).default;
  } catch (failure) {
    return function Unloaded(): never {
      throw failure;
    };
  }
}

export function Root({ screen: Screen }: { screen: ComponentType }) {
  return (
    <ErrorBoundary>
      <Screen />
    </ErrorBoundary>
  );
}
