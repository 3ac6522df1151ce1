import type { EditorMode } from '../editor/handles';
import { renameInGroupKey, type DropIntent, type TabGroup } from './groups';
import { EMPTY_SNAPSHOT, type WorkspaceSnapshot } from '../bridge/types';
import type { OpenDocumentTab, SaveIndicator, TabStatus } from './tabs';

export interface CursorRestoreRequest {
  filePath: string;
  mode: EditorMode;
  offset: number;
  sequence: number;
}

export interface DropTarget {
  groupIndex: number;
  intent: DropIntent;
}

export interface TabDrag {
  tabIndex: number;
  groupIndex: number;
}

export interface SaveLocationRequest {
  fileName: string;
  filePath: string;
  selectedFolderPath: string | null;
}

/** Everything the workbench shows about the workspace and its open documents. */
export interface DocumentsState {
  snapshot: WorkspaceSnapshot;
  openFolders: Record<string, boolean>;
  workspaceLoading: boolean;
  documentLoading: boolean;
  autoSave: boolean;

  /** Open documents in opening order; their paths are the open paths. */
  tabs: OpenDocumentTab[];
  activePath: string | null;
  /** What the active editor last reported. */
  activeText: string;
  /**
   * Counts the changes of `activeText`: what follows the text as it is typed compares this
   * number, since comparing two long texts (even the same one) may cost a copy of them.
   */
  activeTextVersion: number;
  activeStatus: TabStatus;
  saveIndicators: Record<string, SaveIndicator>;

  groups: TabGroup[];
  activeGroupKey: string | null;
  splitView: boolean;
  splitPair: [string, string] | null;
  splitShare: number;
  drag: TabDrag | null;
  dropTarget: DropTarget | null;

  editorModes: Record<string, EditorMode>;
  cursorRestore: CursorRestoreRequest | null;

  saveLocation: SaveLocationRequest | null;
  savingAs: boolean;
}

export const INITIAL_DOCUMENTS_STATE: DocumentsState = {
  snapshot: EMPTY_SNAPSHOT,
  openFolders: {},
  workspaceLoading: true,
  documentLoading: false,
  autoSave: true,
  tabs: [],
  activePath: null,
  activeText: '',
  activeTextVersion: 0,
  activeStatus: 'saved',
  saveIndicators: {},
  groups: [],
  activeGroupKey: null,
  splitView: false,
  splitPair: null,
  splitShare: 50,
  drag: null,
  dropTarget: null,
  editorModes: {},
  cursorRestore: null,
  saveLocation: null,
  savingAs: false,
};

export function findTab(state: DocumentsState, path: string | null): OpenDocumentTab | undefined {
  return path === null ? undefined : state.tabs.find((tab) => tab.file.path === path);
}

export function editorMode(state: DocumentsState, path: string): EditorMode {
  return state.editorModes[path] ?? 'rendered';
}

/** The pair shown side by side, when split view applies to two different open documents. */
export function shownSplitPair(state: DocumentsState): [string, string] | null {
  const pair = state.splitPair;
  if (!state.splitView || !pair || pair[0] === pair[1]) return null;
  return findTab(state, pair[0]) && findTab(state, pair[1]) ? pair : null;
}

function without<V>(record: Record<string, V>, keep: (key: string) => boolean): Record<string, V> {
  const keys = Object.keys(record);
  if (keys.every(keep)) return record;
  const next: Record<string, V> = {};
  for (const key of keys) if (keep(key)) next[key] = record[key];
  return next;
}

/** Drops per-path state of paths that are no longer open. */
export function pruneClosedPaths(state: DocumentsState, openPaths: ReadonlySet<string>): Partial<DocumentsState> {
  const pair = state.splitPair;
  const pairOpen = pair !== null && pair[0] !== pair[1] && openPaths.has(pair[0]) && openPaths.has(pair[1]);
  return {
    editorModes: without(state.editorModes, (path) => openPaths.has(path)),
    saveIndicators: without(state.saveIndicators, (path) => openPaths.has(path)),
    ...(pair !== null && !pairOpen ? { splitView: false, splitPair: null } : {}),
  };
}

/** Moves every per-path record from one path to another (save-as, rename, a kept vanished tab). */
export function renamePathState(state: DocumentsState, oldPath: string, newPath: string): Partial<DocumentsState> {
  const editorModes = { ...state.editorModes };
  if (oldPath in editorModes) {
    editorModes[newPath] = editorModes[oldPath];
    delete editorModes[oldPath];
  }
  const pair = state.splitPair;
  return {
    editorModes,
    activeGroupKey: state.activeGroupKey === null ? null : renameInGroupKey(state.activeGroupKey, oldPath, newPath),
    splitPair: pair ? [pair[0] === oldPath ? newPath : pair[0], pair[1] === oldPath ? newPath : pair[1]] : null,
    activePath: state.activePath === oldPath ? newPath : state.activePath,
  };
}

/** The tabs with the one at `path` changed. */
export function updateTab(state: DocumentsState, path: string, update: (tab: OpenDocumentTab) => OpenDocumentTab): OpenDocumentTab[] {
  return state.tabs.map((tab) => (tab.file.path === path ? update(tab) : tab));
}
