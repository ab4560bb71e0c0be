// Render results per source, kept in the web view's storage, and the one on show.
import { useCallback, useEffect, useRef, useState } from 'react';
import { loadVersions, saveVersions, withVersions, type RenderVersion, type VersionsMap } from './versions';

function pageStorage(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

export function useVersions() {
  const [versions, setVersions] = useState<VersionsMap>(() => loadVersions(pageStorage()));
  const [current, setCurrent] = useState<RenderVersion | null>(null);
  // Event handlers read the latest map, not the one of when they subscribed.
  const latest = useRef(versions);
  latest.current = versions;

  // The store keeps every change; a storage that refuses it costs only the copy.
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    saveVersions(pageStorage(), versions);
  }, [versions]);

  const addVersions = useCallback(
    (id: string, fresh: RenderVersion[], limit: number) => setVersions((map) => withVersions(map, id, fresh, limit)),
    [],
  );

  return { versions, latest, addVersions, current, setCurrent };
}
