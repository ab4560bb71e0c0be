import { describe, expect, it } from 'vitest';
import { readNewRoom, readProjects, readRooms } from './projects';

const harbour = { id: 'p1', name: 'Harbour House', clientName: 'Lund & Co' };

describe('readProjects', () => {
  it.each([
    ['null', null, []],
    ['a list instead of a record', [harbour], []],
    ['no projects', {}, []],
    ['projects that are no list', { projects: { p1: harbour } }, []],
    ['a null item', { projects: [null, harbour] }, [harbour]],
    [
      'items of the wrong form',
      { projects: ['p1', 7, [harbour], { id: 5, name: 'A' }, { id: '', name: 'B' }, { id: 'p3' }, { id: 'p4', name: null }] },
      [],
    ],
    [
      'a client name that is no text, and none',
      { projects: [{ id: 'p2', name: 'Loft', clientName: 9 }, { id: 'p3', name: '' }] },
      [
        { id: 'p2', name: 'Loft', clientName: null },
        { id: 'p3', name: '', clientName: null },
      ],
    ],
    ['good items in order, extra members left out', { projects: [{ ...harbour, extra: 1 }, { id: 'p0', name: 'Z', clientName: null }] }, [harbour, { id: 'p0', name: 'Z', clientName: null }]],
  ])('%s', (_, reply, projects) => {
    expect(readProjects(reply)).toEqual(projects);
  });
});

describe('readRooms', () => {
  it.each([
    ['null', null, []],
    ['no rooms', { style: { words: ['oak'] } }, []],
    ['rooms that are no list', { rooms: 'Kitchen' }, []],
    ['null and other non-records', { rooms: [null, 'Bath', 3, true, [], { id: 'r1', name: 'Kitchen' }] }, [{ id: 'r1', name: 'Kitchen' }]],
    ['a room without a name', { rooms: [{ id: 'r2' }, { id: 'r3', name: 4 }] }, []],
    ['an id that is no text is dropped', { rooms: [{ id: 12, name: 'Bath' }, { id: '', name: 'Hall' }, { name: 'Attic' }] }, [{ name: 'Bath' }, { name: 'Hall' }, { name: 'Attic' }]],
  ])('%s', (_, reply, rooms) => {
    expect(readRooms(reply)).toEqual(rooms);
  });
});

describe('readNewRoom', () => {
  it.each([
    ['null', null, null],
    ['a text', 'Attic', null],
    ['a list', [{ id: 'r9', name: 'Attic' }], null],
    ['an empty record', {}, null],
    ['a null room', { room: null }, null],
    ['a room without a name', { room: { id: 'r9' } }, null],
    ['a room', { room: { id: 'r9', name: 'Attic' } }, { id: 'r9', name: 'Attic' }],
    ['a room without an id', { room: { name: 'Attic' } }, { name: 'Attic' }],
    ['the room itself', { id: 'r9', name: 'Attic' }, { id: 'r9', name: 'Attic' }],
  ])('%s', (_, reply, room) => {
    expect(readNewRoom(reply)).toEqual(room);
  });
});
