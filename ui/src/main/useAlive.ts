import { useEffect, useRef } from 'react';

/** True while the screen is mounted: replies that come later reach no state. */
export function useAlive() {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}
