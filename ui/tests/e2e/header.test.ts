import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, fail, ok, useHarness } from './harness';
import { mainHandlers, openMain, setHandler, toastTexts } from './main-fixtures';

const t = useHarness();

const PROJECTS = {
  projects: [
    { id: 'p1', name: 'Harbour House', clientName: 'Lund & Co' },
    { id: 'p2', name: 'Loft <script>' },
  ],
};
const picker = (page: Page) => page.getByTestId('project-picker');
const menu = (page: Page) => page.getByRole('menu');
const patches = async (page: Page) => (await calls(page, 'set_settings')).map((c) => c.args?.patch);

describe('project picker', () => {
  it('chooses a room, the whole project and no project, each as one settings patch', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([], {
      projects: 'hold',
      project: ok({ rooms: [{ id: 'r1', name: 'Kitchen' }, { id: 'r2', name: 'Bath' }], style: { words: ['oak'] } }),
    })));
    const { page } = open;
    expect((await picker(page).textContent())?.trim()).toBe('No project — renders go to your Library');
    await picker(page).click();
    await menu(page).getByText('Loading projects…').waitFor();
    await page.evaluate((v) => window.__kaveloMock.release('projects', { ok: true, value: v }), PROJECTS);
    await menu(page).getByText('Lund & Co').waitFor();
    await menu(page).getByText('Loft <script>').waitFor();

    await menu(page).getByText('Harbour House').click();
    await menu(page).getByText('Kitchen').click();
    await menu(page).waitFor({ state: 'detached' });
    await expect.poll(() => picker(page).textContent()).toBe('Harbour HouseKitchen');
    expect((await calls(page, 'project')).map((c) => c.args)[0]).toEqual({ id: 'p1' });

    // The chosen project's style and history are read once it is set.
    await expect.poll(async () => (await calls(page, 'project')).length).toBe(2);
    await expect.poll(async () => (await calls(page, 'history')).length).toBe(2);

    await setHandler(page, 'projects', ok(PROJECTS));
    await picker(page).click();
    // The expanded project is the chosen one, with its rooms already loaded.
    await menu(page).getByText('Whole project').click();
    await picker(page).click();
    await menu(page).getByText('No project', { exact: true }).click();
    expect(await patches(page)).toEqual([
      { projectId: 'p1', projectName: 'Harbour House', roomId: 'r1', roomName: 'Kitchen' },
      { projectId: 'p1', projectName: 'Harbour House', roomId: null, roomName: null },
      { projectId: null, projectName: null, roomId: null, roomName: null },
    ]);
    expect(await calls(page, 'project')).toHaveLength(2);
  });

  it('adds a room by Enter or the button, trimmed, and chooses it; a failure keeps the name', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([], {
      projects: ok(PROJECTS),
      project: ok({ rooms: [] }),
      add_room: ok({ room: { id: 'r9', name: 'Attic' } }),
    })));
    const { page } = open;
    await picker(page).click();
    await menu(page).getByText('Loft <script>').click();
    const field = menu(page).getByLabel('New room');
    await field.fill('   ');
    await field.press('Enter');
    await field.fill('  Attic ');
    await field.press('Enter');
    await menu(page).waitFor({ state: 'detached' });
    expect((await calls(page, 'add_room')).map((c) => c.args)).toEqual([{ projectId: 'p2', name: 'Attic' }]);
    expect(await patches(page)).toEqual([{ projectId: 'p2', projectName: 'Loft <script>', roomId: 'r9', roomName: 'Attic' }]);
    await expect.poll(() => picker(page).textContent()).toBe('Loft <script>Attic');

    await setHandler(page, 'add_room', fail('A room with that name exists.'));
    await picker(page).click();
    await menu(page).getByLabel('New room').fill('Cellar');
    await menu(page).getByRole('button', { name: 'Add room' }).click();
    await expect.poll(() => toastTexts(page)).toEqual(['error: A room with that name exists.']);
    expect(await menu(page).getByLabel('New room').inputValue()).toBe('Cellar');
    // The room added before stays listed for as long as the header lives.
    await menu(page).getByText('Attic').waitFor();
  });

  it('rooms that failed to load are asked for again at the next opening; projects failing give a toast', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([], { projects: ok(PROJECTS), project: fail('Offline.') })));
    const { page } = open;
    await picker(page).click();
    await menu(page).getByText('Harbour House').click();
    await expect.poll(async () => (await calls(page, 'project')).length).toBe(1);
    await page.getByTestId('stage').click();
    await menu(page).waitFor({ state: 'detached' });
    await setHandler(page, 'project', ok({ rooms: [{ id: 'r1', name: 'Kitchen' }] }));
    await picker(page).click();
    await menu(page).getByText('Kitchen').waitFor();
    expect(await toastTexts(page)).toEqual([]);
    // A failed choice leaves the menu open.
    await setHandler(page, 'set_settings', fail('Could not save.'));
    await menu(page).getByText('Kitchen').click();
    await expect.poll(async () => (await calls(page, 'set_settings')).length).toBe(1);
    expect(await menu(page).count()).toBe(1);
    await page.getByTestId('stage').click();
    await setHandler(page, 'projects', fail('Kavelo is not answering.'));
    await picker(page).click();
    await expect.poll(() => toastTexts(page)).toEqual(['error: Kavelo is not answering.']);
  });
});

describe('project picker with replies it cannot use', () => {
  it('leaves out null projects and rooms, and a null new room reads the rooms again and keeps the name', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([], {
      projects: ok({ projects: [null, PROJECTS.projects[0], 'p2'] }),
      project: ok({ rooms: [null, { id: 'r1', name: 'Kitchen' }] }),
      add_room: ok(null),
    })));
    const { page } = open;
    await picker(page).click();
    await menu(page).getByText('Harbour House').click();
    await menu(page).getByText('Kitchen').waitFor();
    const field = menu(page).getByLabel('New room');
    await field.fill('Attic');
    await field.press('Enter');
    await expect.poll(() => toastTexts(page)).toEqual(["error: Couldn't read the new room."]);
    // The room may exist all the same: the project's rooms are asked for again.
    await expect.poll(async () => (await calls(page, 'project')).length).toBe(2);
    expect(await field.inputValue()).toBe('Attic');
    expect(await calls(page, 'set_settings')).toEqual([]);
    const rows = await menu(page).getByRole('button').allTextContents();
    expect(rows).toEqual(['No project', 'Harbour HouseLund & Co', 'Whole project', 'Kitchen', '', 'New project on kavelo.com…']);
  });
});

describe('header', () => {
  it('the credits pill opens the subscription page', async () => {
    const open = (t.open = await openMain(t.h, mainHandlers([], { open_url: ok(null) })));
    const { page } = open;
    const pill = page.getByTestId('credits');
    expect(await pill.getAttribute('title')).toBe('Credits — top up on kavelo.com');
    await pill.click();
    expect((await calls(page, 'open_url')).map((c) => c.args)).toEqual([{ url: 'https://app.kavelo.com/app/subscription' }]);
  });
});
