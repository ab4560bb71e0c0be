// The projects and rooms the project picker reads from the service's replies.
// Items that are not records of the expected form are left out, so a reply
// can never put something into the menu that it cannot draw or choose.

export interface Project {
  id: string;
  name: string;
  clientName: string | null;
}
export interface Room {
  id?: string;
  name: string;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);
const listIn = (reply: unknown, key: string): unknown[] =>
  isObject(reply) && Array.isArray(reply[key]) ? reply[key] : [];

function readProject(v: unknown): Project | null {
  if (!isObject(v) || typeof v.id !== 'string' || v.id === '' || typeof v.name !== 'string') return null;
  return { id: v.id, name: v.name, clientName: typeof v.clientName === 'string' ? v.clientName : null };
}

/** A room needs a name; an id is kept only when it is a text. */
function readRoom(v: unknown): Room | null {
  if (!isObject(v) || typeof v.name !== 'string') return null;
  return typeof v.id === 'string' && v.id !== '' ? { id: v.id, name: v.name } : { name: v.name };
}

/** The `projects` of a `projects` reply; none when it has no list. */
export function readProjects(reply: unknown): Project[] {
  return listIn(reply, 'projects').map(readProject).filter((p): p is Project => p !== null);
}

/** The `rooms` of a `project` reply; none when it has no list. */
export function readRooms(reply: unknown): Room[] {
  return listIn(reply, 'rooms').map(readRoom).filter((r): r is Room => r !== null);
}

/** An `add_room` reply's `room`, or the reply itself when it has none; null when that is no room. */
export function readNewRoom(reply: unknown): Room | null {
  return readRoom(isObject(reply) && Object.hasOwn(reply, 'room') ? reply.room : reply);
}
