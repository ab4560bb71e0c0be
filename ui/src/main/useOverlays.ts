// The settings drawer and the frame dialog over the main layout.
import { useCallback, useEffect, useState } from 'react';
import type { Source } from '../native/types';

export function useOverlays(signedIn: boolean | undefined, onSettingsClosed: () => void) {
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [adjusting, setAdjusting] = useState<Source | null>(null);

  const openSettings = useCallback(() => setSettingsOpen(true), []);
  const closeSettings = useCallback(() => {
    setSettingsOpen(false);
    onSettingsClosed();
  }, [onSettingsClosed]);
  const closeAdjusting = useCallback(() => setAdjusting(null), []);

  // The overlays belong to the signed-in layout: a sign-out, whatever its
  // path, closes them so that the next sign-in starts without them.
  useEffect(() => {
    if (signedIn !== false) return;
    setSettingsOpen(false);
    setAdjusting(null);
  }, [signedIn]);

  return { settingsOpen, openSettings, closeSettings, adjusting, setAdjusting, closeAdjusting };
}
