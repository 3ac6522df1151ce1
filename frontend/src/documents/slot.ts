import type { ReactNode } from 'react';
import type { AgentRuntimeContext } from '../bridge/types';
import type { SaveIndicator, TabStatus } from './tabs';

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
    status: TabStatus;
    saveIndicator: SaveIndicator | null;
    mode: 'rendered' | 'source';
  } | null;
  documentLoading: boolean;
  /**
   * Before the window closes: runs pending saves, waits for those in flight, and answers
   * whether some open tab still holds work that is not saved.
   */
  settleForClose(): Promise<boolean>;
  /** Forgets the kept drafts of unsaved work: the user closes without it. */
  discardDrafts(): Promise<void>;
  /** Keeps the drafts again after a close that did not happen. */
  keepDrafts(): void;
  /**
   * Before a restart into an update: saves every document with unsaved text and answers
   * whether all of it is stored (a toast says what stopped it otherwise).
   */
  saveForRestart(): Promise<boolean>;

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
  /** The active document and its Markdown now, pending rendered edits written back to its tab. */
  activeDocumentForExport(): { path: string; name: string; markdown: string } | null;
  /** The caret offset of the active editor in its mode, for focus mode. */
  cursorOffset(): number | null;
  focusActive(offset: number | null): void;
  /** The agent's runtime context for the active document and the selected text. */
  agentContext(selectedText: string): AgentRuntimeContext;
  /** Inserts an agent answer into the tab at `targetPath` when one is open, else into the active tab. */
  insertAgentAnswer(answer: string, messageId: string, targetPath: string | undefined): void;

  tabStrip: ReactNode;
  /** The editor area (element of class editor-scroll-area) around the given empty state; null lets the shell draw its own. */
  renderEditorArea: ((area: EditorAreaRequest) => ReactNode) | null;
  filesView: ReactNode;
  outlineView: ReactNode;
  /** Dialogs of the documents (save location, new workspace name). */
  overlays: ReactNode;
  /** The status bar of the active document. */
  statusBar: ReactNode;
}

export interface EditorAreaRequest {
  emptyState: ReactNode;
  focusMode: boolean;
  /** Classes the shell adds to the area, such as has-agent-overlay. */
  className: string;
}
