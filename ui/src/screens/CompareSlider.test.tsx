import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, expect, it } from 'vitest';
import { CompareSlider } from './CompareSlider';

afterEach(cleanup);

const slider = () => {
  render(<CompareSlider before="/a.png" after="/b.png" />);
  const box = screen.getByTestId('compare');
  box.getBoundingClientRect = () => ({ left: 100, width: 200, top: 0, height: 100, right: 300, bottom: 100, x: 100, y: 0 }) as DOMRect;
  return box;
};
const moveTo = (clientX: number) => window.dispatchEvent(new MouseEvent('mousemove', { clientX }));

it('follows a move that comes before the press has been drawn, and stops at the release', async () => {
  const box = slider();
  // Both in one turn: the move reaches the window before any effect of the press has run.
  await act(() => {
    fireEvent.mouseDown(box, { clientX: 150 });
    moveTo(0);
  });
  expect(box.getAttribute('data-split')).toBe('0');
  await act(() => {
    moveTo(350);
    window.dispatchEvent(new MouseEvent('mouseup'));
    moveTo(200);
  });
  expect(box.getAttribute('data-split')).toBe('100');
});
