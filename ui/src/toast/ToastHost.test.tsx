import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, expect, it, vi } from 'vitest';
import { ToastHost } from './ToastHost';
import { ToastService } from './toasts';

afterEach(cleanup);

it('shows texts as text, runs an action then dismisses, and closes on request', () => {
  const service = new ToastService();
  const run = vi.fn();
  service.show('error', '<b>Upload failed</b>');
  render(<ToastHost service={service} />);
  act(() => void service.show('ok', 'Rendered.', { label: 'Open', run }));

  const alert = screen.getByRole('alert');
  expect(alert.textContent).toBe('<b>Upload failed</b>');
  expect(alert.querySelector('b')).toBeNull();

  fireEvent.click(screen.getByRole('button', { name: 'Open' }));
  expect(run).toHaveBeenCalledTimes(1);
  expect(screen.queryByText('Rendered.')).toBeNull();

  fireEvent.click(screen.getByRole('button', { name: 'Close' }));
  expect(service.current()).toEqual([]);
  expect(screen.queryByRole('alert')).toBeNull();
});
