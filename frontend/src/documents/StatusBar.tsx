import { useDeferredValue, useMemo, useRef } from 'react';
import { countWords } from '../lib/countWords';
import { statusBarLabel, type TabStatus } from './tabs';

interface Counts {
  words: number;
  characters: number;
}

/**
 * `words`: the count the editor keeps as its text changes, 'pending' until the editor has
 * counted the text it took in, or 'count' to count here, outside the frame that shows the
 * change (a long document's count costs more than a frame); meanwhile the last counts stay.
 */
export function StatusBar({
  status,
  text,
  words = 'count',
}: {
  status: TabStatus | null;
  text: string;
  words?: number | 'pending' | 'count';
}) {
  const deferred = useDeferredValue(words === 'count' ? text : null);
  const counted = useMemo(() => (deferred === null ? null : { words: countWords(deferred), characters: deferred.length }), [deferred]);
  const last = useRef<Counts>({ words: 0, characters: 0 });
  const shown = typeof words === 'number' ? { words, characters: text.length } : (counted ?? last.current);
  last.current = shown;
  return (
    <footer className="statusbar">
      <span className="statusbar-item">{statusBarLabel(status)}</span>
      <span className="statusbar-item">{shown.words} Words</span>
      <span className="statusbar-item">{shown.characters} Characters</span>
      <span className="statusbar-item">UTF-8</span>
    </footer>
  );
}
