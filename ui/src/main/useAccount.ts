// The account's credits and whether the service answers, asked for at start
// and every two minutes, signed in or not.
import { useCallback, useEffect, useState, type RefObject } from 'react';
import { NativeApi } from '../native/api';
import { SIGNED_OUT, error_text } from '../native/errors';
import { startPoll } from './poll';
import { isObject } from '../native/records';

export const ACCOUNT_POLL_MS = 120_000;

export function useAccount(alive: RefObject<boolean>, markSignedOut: () => void) {
  const [credits, setCredits] = useState<number | null>(null);
  const [online, setOnline] = useState(true);

  const refreshAccount = useCallback(
    () =>
      NativeApi.account().then(
        (reply) => {
          if (!alive.current) return;
          const c = isObject(reply) ? reply.credits : undefined;
          setCredits(typeof c === 'number' && Number.isFinite(c) ? c : null);
          setOnline(true);
        },
        (e) => {
          if (!alive.current) return;
          if (error_text(e) === SIGNED_OUT) markSignedOut();
          else setOnline(false);
        },
      ),
    [alive, markSignedOut],
  );

  useEffect(() => startPoll(() => refreshAccount(), ACCOUNT_POLL_MS), [refreshAccount]);

  return { credits, setCredits, online, refreshAccount };
}
