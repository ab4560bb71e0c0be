// Render results per source, kept in the web view's local storage.

export interface RenderVersion {
  imageId?: string;
  imageUrl: string;
  videoUrl?: string;
  at: number;
}

export type VersionsMap = Record<string, RenderVersion[]>;

export const VERSIONS_KEY = 'kavelo.versions.v1';

/** Only objects of lists are kept; anything else in the store reads as nothing. */
export function loadVersions(storage: Pick<Storage, 'getItem'> | undefined): VersionsMap {
  let text: string | null = null;
  try {
    text = storage?.getItem(VERSIONS_KEY) ?? null;
  } catch {
    return {};
  }
  if (!text) return {};
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return {};
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
  const out: VersionsMap = Object.create(null);
  for (const [id, list] of Object.entries(value as Record<string, unknown>)) {
    if (!Array.isArray(list)) continue;
    out[id] = list.filter(
      (v): v is RenderVersion => !!v && typeof v === 'object' && typeof (v as RenderVersion).imageUrl === 'string',
    );
  }
  return out;
}

/**
 * Writes the whole map back. A full or refused storage only loses the copy:
 * the versions stay on screen and the flow that made them goes on.
 */
export function saveVersions(storage: Pick<Storage, 'setItem'> | undefined, map: VersionsMap): boolean {
  try {
    storage?.setItem(VERSIONS_KEY, JSON.stringify(map));
    return !!storage;
  } catch {
    return false;
  }
}

/** Puts new versions in front of a source's list, cut to `limit` when given. */
export function withVersions(map: VersionsMap, sourceId: string, fresh: RenderVersion[], limit?: number): VersionsMap {
  const list = [...fresh, ...versionsOf(map, sourceId)];
  return { ...map, [sourceId]: limit === undefined ? list : list.slice(0, limit) };
}

/** A source's versions, newest first; none for an unknown id. */
export function versionsOf(map: VersionsMap, sourceId: string | null | undefined): RenderVersion[] {
  return sourceId != null && Object.hasOwn(map, sourceId) ? map[sourceId] : [];
}

/** A history design shown in the viewer; it is not added to the store. */
export function historyVersion(item: HistoryItem): RenderVersion {
  const at = typeof item.created_at === 'string' ? Date.parse(item.created_at) : NaN;
  return {
    ...(typeof item.id === 'string' ? { imageId: item.id } : {}),
    imageUrl: item.image_url ?? '',
    ...(typeof item.video_url === 'string' && item.video_url ? { videoUrl: item.video_url } : {}),
    at: Number.isFinite(at) ? at : 0,
  };
}

export interface HistoryItem {
  id?: string;
  image_url?: string | null;
  video_url?: string | null;
  title?: string | null;
  prompt?: string | null;
  created_at?: string | null;
}
