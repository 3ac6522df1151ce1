import { useDeferredValue, useMemo } from 'react';
import { countWords, statusBarLabel, type TabStatus } from './layout';

export function StatusBar({ status, text }: { status: TabStatus | null; text: string }) {
  // Counting a long document's words is left out of the frame that shows a keystroke.
  const counted = useDeferredValue(text);
  const words = useMemo(() => countWords(counted), [counted]);
  return (
    <footer className="statusbar">
      <span className="statusbar-item">{statusBarLabel(status)}</span>
      <span className="statusbar-item">{words} Words</span>
      <span className="statusbar-item">{counted.length} Characters</span>
      <span className="statusbar-item">UTF-8</span>
    </footer>
  );
}
