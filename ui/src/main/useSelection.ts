// The selected source and the sources ticked as references.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Source } from '../native/types';
import { toggleRef } from './labels';
import { versionsOf, type RenderVersion, type VersionsMap } from './versions';

export function useSelection(versions: { current: VersionsMap }, setCurrent: (v: RenderVersion | null) => void) {
  const [selected, setSelected] = useState<string | null>(null);
  const [refs, setRefs] = useState<string[]>([]);
  // The flows read the latest choice when they need it.
  const picked = useRef({ selected, refs });
  picked.current = { selected, refs };

  // A newly selected source shows its newest result and cannot be its own reference.
  useEffect(() => {
    setCurrent(versionsOf(versions.current, selected)[0] ?? null);
    if (selected !== null) setRefs((r) => (r.includes(selected) ? r.filter((x) => x !== selected) : r));
  }, [selected]);

  /** A reference to a source that left the list could not be unticked any more. */
  const keepRefsIn = useCallback((list: Source[]) => {
    setRefs((r) => (r.every((id) => list.some((s) => s.id === id)) ? r : r.filter((id) => list.some((s) => s.id === id))));
  }, []);
  const toggle = useCallback((id: string) => setRefs((r) => toggleRef(r, id)), []);

  return { selected, setSelected, refs, picked, keepRefsIn, toggle };
}
