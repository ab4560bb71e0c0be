// The page's toasts: at most four at once, the oldest dropped first; error
// toasts live at least 8 s, the others 5 s unless closed earlier.

export type ToastKind = 'ok' | 'info' | 'error';

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
  action?: ToastAction;
}

type Listener = (toasts: readonly Toast[]) => void;

export const TOAST_LIFETIME_MS = 5000;
export const ERROR_TOAST_MIN_MS = 8000;

export class ToastService {
  private nextId = 1;
  private list: readonly Toast[] = [];
  private readonly listeners = new Set<Listener>();

  current(): readonly Toast[] {
    return this.list;
  }

  show(kind: ToastKind, text: string, action?: ToastAction, lifetime = TOAST_LIFETIME_MS): number {
    const toast: Toast = { id: this.nextId++, kind, text, ...(action ? { action } : {}) };
    this.list = [...this.list.slice(-3), toast];
    this.notify();
    const ms = kind === 'error' ? Math.max(lifetime, ERROR_TOAST_MIN_MS) : lifetime;
    setTimeout(() => this.dismiss(toast.id), ms);
    return toast.id;
  }

  dismiss(id: number): void {
    if (!this.list.some((t) => t.id === id)) return;
    this.list = this.list.filter((t) => t.id !== id);
    this.notify();
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private notify() {
    for (const l of [...this.listeners]) l(this.list);
  }
}

export const toasts = new ToastService();
export const show_toast = (kind: ToastKind, text: string, action?: ToastAction, lifetime?: number) =>
  toasts.show(kind, text, action, lifetime);
export const dismiss_toast = (id: number) => toasts.dismiss(id);
