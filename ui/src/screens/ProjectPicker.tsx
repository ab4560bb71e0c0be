import { useEffect, useRef, useState } from 'react';
import { Check, ChevronDown, ChevronRight, Folder, Plus } from 'lucide-react';
import { NativeApi } from '../native/api';
import type { Settings } from '../native/types';
import { error_text } from '../native/errors';
import { show_toast } from '../toast/toasts';
import { SERVICE_BASE_URL, serviceDomain } from '../config';
import { useMenu } from '../main/outside';
import { Spinner } from '../widgets/Spinner';
import { readNewRoom, readProjects, readRooms, type Project, type Room } from '../main/projects';

const ignore = () => {};

/** Shown when the service's answer to a new room holds no room. */
const NEW_ROOM_UNREADABLE = "Couldn't read the new room.";

export function ProjectPicker({ settings, onChange }: { settings: Settings; onChange: (s: Settings) => void }) {
  const [projects, setProjects] = useState<Project[] | null>(null);
  const [rooms, setRooms] = useState<Record<string, Room[]>>({});
  const [expanded, setExpanded] = useState<string | null>(settings.projectId);
  const [newRoom, setNewRoom] = useState('');
  const alive = useRef(true);
  const asking = useRef(new Set<string>());

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const { open, box, close, toggle } = useMenu(() =>
    NativeApi.projects().then(
      (reply) => {
        if (alive.current) setProjects(readProjects(reply));
      },
      (e) => {
        if (alive.current) show_toast('error', error_text(e));
      },
    ),
  );

  // Rooms of the expanded project load while the menu is open; a failure
  // leaves them unloaded, to be asked for again.
  useEffect(() => {
    if (!open || expanded === null || Object.hasOwn(rooms, expanded) || asking.current.has(expanded)) return;
    const id = expanded;
    asking.current.add(id);
    NativeApi.project(id)
      .then(
        (reply) => {
          if (alive.current) setRooms((r) => ({ ...r, [id]: readRooms(reply) }));
        },
        ignore,
      )
      .finally(() => asking.current.delete(id));
  }, [open, expanded, rooms]);

  const choose = (project: Project | null, room: Room | null) => {
    NativeApi.setSettings({
      projectId: project?.id ?? null,
      projectName: project?.name ?? null,
      roomId: room?.id ?? null,
      roomName: room?.name ?? null,
    }).then((s) => {
      if (!alive.current) return;
      onChange(s);
      close();
    }, ignore);
  };

  const addRoom = (project: Project) => {
    const name = newRoom.trim();
    if (!name) return;
    NativeApi.addRoom(project.id, name).then(
      (reply) => {
        if (!alive.current) return;
        const room = readNewRoom(reply);
        if (!room) {
          // The room may have been made all the same: the project's rooms are
          // read again, and the typed name stays for another try.
          setRooms(({ [project.id]: _, ...others }) => others);
          show_toast('error', NEW_ROOM_UNREADABLE);
          return;
        }
        setNewRoom('');
        setRooms((all) => ({ ...all, [project.id]: [...(all[project.id] ?? []), room] }));
        if (room.id) choose(project, room);
      },
      (e) => {
        if (alive.current) show_toast('error', error_text(e));
      },
    );
  };

  const rowCls = 'flex w-full items-center gap-2 rounded-lg px-2.5 py-2 text-left hover:bg-noir-2';

  return (
    <div ref={box} className="relative">
      <button
        type="button"
        onClick={toggle}
        aria-expanded={open}
        data-testid="project-picker"
        className="flex items-center gap-1.5 rounded-lg px-2 py-1.5 text-[13px] text-ink/60 hover:bg-noir-2 hover:text-ink"
      >
        <Folder size={15} />
        {settings.projectName ? (
          <>
            <span className="max-w-[220px] truncate">{settings.projectName}</span>
            {settings.roomName && (
              <>
                <ChevronRight size={13} className="opacity-50" />
                <span className="max-w-[180px] truncate text-ink">{settings.roomName}</span>
              </>
            )}
          </>
        ) : (
          <span>No project — renders go to your Library</span>
        )}
        <ChevronDown size={14} />
      </button>
      {open && (
        <div
          role="menu"
          className="absolute left-0 top-9 z-40 max-h-[460px] w-[360px] overflow-y-auto rounded-xl border border-noir-3 bg-noir-1 p-1.5 text-[13px] shadow-2xl"
        >
          <button type="button" className={`${rowCls} text-ink/70`} onClick={() => choose(null, null)}>
            <span className="flex-1">No project</span>
            {!settings.projectId && <Check size={14} className="text-teal" />}
          </button>
          {projects === null && (
            <div className="flex items-center px-2.5 py-2 text-ink/50">
              <Spinner size={14} /> Loading projects…
            </div>
          )}
          {projects?.map((p) => {
            const isOpen = expanded === p.id;
            return (
              <div key={p.id}>
                <button type="button" className={rowCls} onClick={() => setExpanded(isOpen ? null : p.id)}>
                  <ChevronRight size={13} className={`shrink-0 transition-transform ${isOpen ? 'rotate-90' : ''}`} />
                  <span className="min-w-0 flex-1 truncate">{p.name}</span>
                  {p.clientName && <span className="shrink-0 text-[11.5px] text-ink/40">{p.clientName}</span>}
                </button>
                {isOpen && (
                  <div className="ml-6 border-l border-noir-3 pl-1.5 text-[12.5px]">
                    <button type="button" className={`${rowCls} text-ink/70`} onClick={() => choose(p, null)}>
                      <span className="flex-1">Whole project</span>
                      {settings.projectId === p.id && !settings.roomId && <Check size={14} className="text-teal" />}
                    </button>
                    {(rooms[p.id] ?? []).map((r, i) => (
                      <button type="button" key={r.id ?? `new-${i}`} className={rowCls} onClick={() => choose(p, r)}>
                        <span className="min-w-0 flex-1 truncate">{r.name}</span>
                        {r.id !== undefined && settings.roomId === r.id && <Check size={14} className="text-teal" />}
                      </button>
                    ))}
                    <div className="flex items-center gap-1.5 px-1 py-1">
                      <input
                        className="field h-7 min-w-0 flex-1 text-xs"
                        placeholder="New room"
                        aria-label="New room"
                        value={newRoom}
                        onChange={(e) => setNewRoom(e.currentTarget.value)}
                        onKeyDown={(e) => {
                          if (e.key === 'Enter') addRoom(p);
                        }}
                      />
                      <button
                        type="button"
                        aria-label="Add room"
                        className="btn-line h-7 w-7 shrink-0"
                        onClick={() => addRoom(p)}
                      >
                        <Plus size={14} />
                      </button>
                    </div>
                  </div>
                )}
              </div>
            );
          })}
          <button
            type="button"
            className={`${rowCls} text-[12.5px] text-bronze-2`}
            onClick={() => NativeApi.openUrl(`${SERVICE_BASE_URL}/app/projects`).catch(ignore)}
          >
            New project on {serviceDomain()}…
          </button>
        </div>
      )}
    </div>
  );
}
