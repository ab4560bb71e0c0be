import { Component, type ReactNode } from 'react';

export const BROKEN_TEXT = 'Something went wrong on this page.';

interface Props {
  children: ReactNode;
  /** Loads the page afresh; the window's own reload unless a test gives another. */
  reload?: () => void;
}

/**
 * Catches a failure while the page draws, which would otherwise leave the
 * window blank, and offers a reload instead. The window stays draggable.
 */
export class ErrorBoundary extends Component<Props, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  render() {
    if (!this.state.failed) return this.props.children;
    const reload = this.props.reload ?? (() => window.location.reload());
    return (
      <div data-drag-region className="flex h-full items-center justify-center p-[3px]">
        <div
          role="alert"
          className="flex items-center gap-3 rounded-xl border border-noir-3 bg-noir-0 py-1.5 pr-1.5 pl-3.5 text-[13px]"
        >
          <span>{BROKEN_TEXT}</span>
          <button type="button" className="btn-line h-7 px-3 text-xs" onClick={reload}>
            Reload
          </button>
        </div>
      </div>
    );
  }
}
