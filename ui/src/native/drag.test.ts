import { afterEach, describe, expect, it, vi } from 'vitest';
import { installDragRegions } from './drag';

document.body.innerHTML = `
  <div data-drag-region id="bar"><span id="label">Kavelo</span><button id="btn"><svg id="icon"></svg></button><input id="field"><div role="menu" id="menu"><div id="row">Loading…</div></div></div>
  <div id="outside"></div>`;

let remove = () => {};
afterEach(() => remove());

function press(id: string, init: MouseEventInit = {}) {
  const run = vi.fn(() => Promise.resolve());
  remove = installDragRegions(document, run);
  document.getElementById(id)!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1, ...init }));
  return run.mock.calls.map((c: unknown[]) => c[0]);
}

describe('drag regions', () => {
  it.each([
    ['the region itself', 'bar', {}, ['startDragging']],
    ['text inside it', 'label', {}, ['startDragging']],
    ['a double press', 'bar', { detail: 2 }, ['toggleMaximize']],
    ['the right button', 'bar', { button: 2 }, []],
    ['a button inside', 'btn', {}, []],
    ['an icon inside a button', 'icon', {}, []],
    ['a field inside', 'field', {}, []],
    ['a menu opened inside', 'menu', {}, []],
    ['a plain row of that menu', 'row', {}, []],
    ['outside any region', 'outside', {}, []],
  ])('a press on %s', (_, id, init, ops) => expect(press(id, init)).toEqual(ops));
});
