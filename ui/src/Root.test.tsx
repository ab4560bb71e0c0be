import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Root, loadScreen } from './Root';
import { BROKEN_TEXT, ErrorBoundary } from './widgets/ErrorBoundary';
// Loaded with the file, as the page's entry used to hold them, so that the
// tests' own time is not spent transforming the screens' imports.
import './screens/MainWindow';
import './screens/MiniCaptureBar';

// Each window's own screen fails while drawing.
vi.mock('./screens/MainScreen', () => ({
  MainScreen: () => {
    throw new TypeError("Cannot read properties of null (reading 'id')");
  },
}));
vi.mock('./screens/MiniCaptureBar', () => ({
  MiniCaptureBar: () => {
    throw new Error('minibar broke');
  },
}));

function Broken(): never {
  throw new TypeError("Cannot read properties of null (reading 'name')");
}

beforeEach(() => {
  // Keep the output clean of the failures the tests cause on purpose.
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(cleanup);

describe('error boundary', () => {
  it('shows its message and a Reload button in place of a child that throws', () => {
    const reload = vi.fn();
    render(
      <ErrorBoundary reload={reload}>
        <p>Sibling</p>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByRole('alert').textContent).toBe(`${BROKEN_TEXT}Reload`);
    expect(screen.queryByText('Sibling')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Reload' }));
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('draws its children while they do not throw', () => {
    render(
      <ErrorBoundary>
        <p>Fine</p>
      </ErrorBoundary>,
    );
    expect(screen.getByText('Fine')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['the main window', ''],
    ['the mini capture bar', '?view=minibar'],
  ])('covers %s at the root', async (_, search) => {
    render(<Root screen={await loadScreen(search)} />);
    expect(screen.getByRole('alert').textContent).toContain(BROKEN_TEXT);
    expect(screen.getByRole('button', { name: 'Reload' })).toBeTruthy();
  });
});
