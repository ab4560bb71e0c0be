// The account's render history (the Library column), read again on demand.
import { useCallback, useState, type RefObject } from 'react';
import { NativeApi } from '../native/api';
import type { HistoryItem } from './versions';
import { isObject } from '../native/records';

const ignore = () => {};

export function useHistory(alive: RefObject<boolean>) {
  const [history, setHistory] = useState<HistoryItem[]>([]);
  const refreshHistory = useCallback(() => {
    NativeApi.history().then((reply) => {
      if (!alive.current) return;
      const designs = isObject(reply) ? reply.designs : undefined;
      setHistory(Array.isArray(designs) ? designs.filter(isObject) : []);
    }, ignore);
  }, [alive]);
  return { history, refreshHistory };
}
