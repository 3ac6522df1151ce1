import { countWords, statusBarLabel, type TabStatus } from './layout';

export function StatusBar({ status, text }: { status: TabStatus | null; text: string }) {
  return (
    <footer className="statusbar">
      <span className="statusbar-item">{statusBarLabel(status)}</span>
      <span className="statusbar-item">{countWords(text)} Words</span>
      <span className="statusbar-item">{text.length} Characters</span>
      <span className="statusbar-item">UTF-8</span>
    </footer>
  );
}
