// The chosen project's style words, read again whenever the project changes.
import { useEffect, useState, type RefObject } from 'react';
import { NativeApi } from '../native/api';
import { isObject } from '../native/records';

/** `stillChosen` (a stable function) tells whether a reply's project is still the chosen one. */
export function useStyleWords(
  projectId: string | null,
  stillChosen: (projectId: string) => boolean,
  alive: RefObject<boolean>,
) {
  const [styleWords, setStyleWords] = useState<string[]>([]);
  useEffect(() => {
    if (projectId === null) {
      setStyleWords([]);
      return;
    }
    NativeApi.project(projectId).then(
      (reply) => {
        if (!alive.current || !stillChosen(projectId)) return;
        const style = isObject(reply) ? reply.style : undefined;
        const words = isObject(style) ? style.words : undefined;
        setStyleWords(Array.isArray(words) ? words.filter((w): w is string => typeof w === 'string') : []);
      },
      () => {
        if (alive.current && stillChosen(projectId)) setStyleWords([]);
      },
    );
  }, [projectId, stillChosen, alive]);
  return styleWords;
}
