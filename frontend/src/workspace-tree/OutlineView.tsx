import './tree.css';
import { useEffect, useRef, useState } from 'react';
import { FileText } from 'lucide-react';
import { useDocuments, useDocumentsState } from '../documents/context';
import { findTab } from '../documents/state';
import { nextActiveHeading, type OutlineSection } from './outline';
import { outlineOf, outlineOnTheSpot } from './outlineInBackground';

// Lexing a long document on every keystroke would cost more than a frame, so the outline
// follows the text after a short pause in typing; a new document is outlined at once. A long
// one is lexed by a worker, leaving the page free to show keystrokes.
const OUTLINE_DELAY_MS = 200;

// The text is followed by its version and read when the pause comes: comparing long texts at
// each keystroke would cost a copy of them.
function useOutline(path: string | null, textVersion: number, fallbackTitle: string): OutlineSection[] {
  const controller = useDocuments();
  const text = () => controller.getState().activeText;
  const [sections, setSections] = useState<OutlineSection[]>(() => outlineOnTheSpot(text(), fallbackTitle) ?? []);
  const outlinedPath = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    const newDocument = outlinedPath.current !== path;
    outlinedPath.current = path;
    let cancel = () => {};
    const timer = setTimeout(() => (cancel = outlineOf(text(), fallbackTitle, setSections)), newDocument ? 0 : OUTLINE_DELAY_MS);
    return () => {
      clearTimeout(timer);
      cancel();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, textVersion, fallbackTitle]);
  return sections;
}

/** The sidebar's Outline view: the active document's headings. */
export function OutlineView() {
  const path = useDocumentsState((state) => state.activePath);
  const textVersion = useDocumentsState((state) => state.activeTextVersion);
  const name = useDocumentsState((state) => findTab(state, state.activePath)?.file.name ?? 'Untitled');
  if (path === null) {
    return (
      <div className="empty-sidebar-state">
        <FileText size={22} aria-hidden="true" />
        <span>Select a markdown file to view its outline.</span>
      </div>
    );
  }
  return <OutlineList path={path} textVersion={textVersion} fallbackTitle={name || 'Untitled'} />;
}

function OutlineList({ path, textVersion, fallbackTitle }: { path: string; textVersion: number; fallbackTitle: string }) {
  const controller = useDocuments();
  const sections = useOutline(path, textVersion, fallbackTitle);
  const [activeId, setActiveId] = useState<string | null>(sections[0]?.id ?? null);
  const outlinedPath = useRef(path);
  useEffect(() => {
    const pathChanged = outlinedPath.current !== path;
    outlinedPath.current = path;
    setActiveId((current) => nextActiveHeading(sections, current, pathChanged));
  }, [sections, path]);

  return (
    <nav className="outline-panel" aria-label="Document outline">
      <ul className="outline-list">
        {sections.map((section) => (
          <li key={section.id}>
            <button
              type="button"
              className={`outline-item level-${Math.min(section.level, 3)}${section.id === activeId ? ' active' : ''}`}
              onClick={() => {
                setActiveId(section.id);
                controller.view.revealOffset(path, section.offset);
              }}
            >
              <span className="outline-item-marker" aria-hidden="true" />
              <span className="outline-item-title">{section.title}</span>
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );
}
