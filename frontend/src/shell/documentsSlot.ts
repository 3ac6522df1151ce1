import type { ReactNode } from 'react';
import type { SaveIndicator, TabStatus } from './layout';

/**
 * What the shell needs from the documents, tabs, tree and outline (built in src/documents and
 * src/workspace-tree). The shell draws the chrome around these views and calls these actions
 * from its header, menus and keys; everything about documents stays on the other side.
 */
export interface DocumentsSlot {
  /** The active document, or null when none is open. */
  active: {
    path: string;
    name: string;
    text: string;
    status: TabStatus;
    saveIndicator: SaveIndicator;
    mode: 'rendered' | 'source';
  } | null;
  documentLoading: boolean;
  /** Some open tab holds edits that are not saved. */
  hasUnsavedWork: boolean;
  /** A split pair is on screen (focus mode hides it). */
  splitShown: boolean;

  save(): void;
  saveAll(): void;
  closeActive(): void;
  closeAll(): void;
  newUntitled(): void;
  toggleMode(): void;
  toggleSplit(): void;
  undo(): void;
  redo(): void;
  addFolder(): void;
  newDatabaseWorkspace(): void;
  /** The caret offset of the active editor in its mode, for focus mode. */
  cursorOffset(): number | null;
  focusActive(offset: number | null): void;

  tabStrip: ReactNode;
  /** The active document's article or the split grid; null shows the shell's empty state. */
  editorArea: ReactNode;
  filesView: ReactNode;
  outlineView: ReactNode;
  /** Dialogs of the documents (save location, new workspace name). */
  overlays: ReactNode;
}

const nothing = () => undefined;

/** The slot while no documents are wired in: an empty workspace. */
export function emptyDocumentsSlot(addFolder: () => void, newDatabaseWorkspace: () => void): DocumentsSlot {
  return {
    active: null,
    documentLoading: false,
    hasUnsavedWork: false,
    splitShown: false,
    save: nothing,
    saveAll: nothing,
    closeActive: nothing,
    closeAll: nothing,
    newUntitled: nothing,
    toggleMode: nothing,
    toggleSplit: nothing,
    undo: nothing,
    redo: nothing,
    addFolder,
    newDatabaseWorkspace,
    cursorOffset: () => null,
    focusActive: nothing,
    tabStrip: null,
    editorArea: null,
    filesView: null,
    outlineView: null,
    overlays: null,
  };
}
