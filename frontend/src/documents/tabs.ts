import type { DocumentRecord, WorkspaceTreeNode } from '../bridge/types';

export type TabStatus = 'saved' | 'unsaved' | 'saving' | 'failed';
/** The save button's passing state: a save under way, or one that just succeeded. */
export type SaveIndicator = 'saving' | 'success';

export interface ProvenanceFields {
  provenanceMarkdownHash: string | null;
  provenanceSnapshotJson: string | null;
}

export interface OpenDocumentTab extends ProvenanceFields {
  file: DocumentRecord;
  draftContent: string;
  /**
   * Changes whenever `draftContent` is set other than by typing in the tab's editor (opening,
   * a reload, an inserted answer...): the editor takes its text in again then, and only then,
   * so that a keystroke's echo costs no comparison of long texts.
   */
  contentVersion: number;
  savedContent: string;
  status: TabStatus;
  isUntitled?: boolean;
  /** Where a document gone from the workspace was stored, so that saving it again starts beside it. */
  formerLocation?: FormerLocation;
}

export interface FormerLocation {
  workspaceFolderId: string;
  relativePath: string;
}

export const UNTITLED_PREFIX = 'mendrel-unsaved://';
export const UNTITLED_NAME = 'Untitled.md';
export const UNTITLED_RELATIVE_PATH = 'Unsaved';

export const NO_PROVENANCE: ProvenanceFields = { provenanceMarkdownHash: null, provenanceSnapshotJson: null };

export function isUntitledPath(path: string): boolean {
  return path.startsWith(UNTITLED_PREFIX);
}

export function isUntitled(tab: OpenDocumentTab): boolean {
  return tab.isUntitled === true || isUntitledPath(tab.file.path);
}

/** Unsaved work that closing or dropping the tab would lose. */
export function hasUnsavedWork(tab: OpenDocumentTab): boolean {
  return isUntitled(tab) || tab.status === 'unsaved' || tab.status === 'failed';
}

/** The tab's dirty dot: text not stored, a failed save included, and no save under way. */
export function showsDirtyMark(tab: OpenDocumentTab | undefined): boolean {
  return tab?.status === 'unsaved' || tab?.status === 'failed';
}

/** Edits the stored file does not hold yet, including a save still in flight. */
export function isDirty(tab: OpenDocumentTab): boolean {
  return tab.status === 'unsaved' || tab.status === 'failed' || tab.status === 'saving' || tab.draftContent !== tab.savedContent;
}

export function newUntitledPath(now = Date.now(), random = Math.random()): string {
  return `${UNTITLED_PREFIX}${now.toString(36)}-${random.toString(36).slice(2)}`;
}

let lastContentVersion = 0;

/** The tab with `text` as its text, set from outside its editor. */
export function withContent(tab: OpenDocumentTab, text: string): OpenDocumentTab {
  return { ...tab, draftContent: text, contentVersion: (lastContentVersion += 1) };
}

export function tabFromRecord(file: DocumentRecord, provenance: ProvenanceFields): OpenDocumentTab {
  return {
    file,
    draftContent: file.content,
    contentVersion: (lastContentVersion += 1),
    savedContent: file.content,
    status: 'saved',
    ...provenance,
  };
}

export function newUntitledTab(path: string, name = UNTITLED_NAME, content = ''): OpenDocumentTab {
  return {
    file: { path, name, content: '', relativePath: UNTITLED_RELATIVE_PATH, workspaceFolderId: '' },
    draftContent: content,
    contentVersion: (lastContentVersion += 1),
    savedContent: '',
    status: 'unsaved',
    isUntitled: true,
    ...NO_PROVENANCE,
  };
}

/** Texts longer than this are compared whole with the saved text only once the edits pause. */
export const LONG_TEXT = 64 * 1024;

/**
 * The status after an edit to `text`. A long text of the saved text's length is answered
 * unsaved here, since comparing it whole at each keystroke costs a copy of it: `awaitsComparison`
 * tells when the comparison is still due.
 */
export function editStatus(tab: OpenDocumentTab | undefined, text: string): TabStatus {
  if (!tab || isUntitled(tab) || text.length !== tab.savedContent.length) return 'unsaved';
  return text.length <= LONG_TEXT && text === tab.savedContent ? 'saved' : 'unsaved';
}

/** Whether the tab may hold its saved text, which `editStatus` left to be compared after a pause. */
export function awaitsComparison(tab: OpenDocumentTab): boolean {
  const { draftContent, savedContent } = tab;
  return tab.status === 'unsaved' && !isUntitled(tab) && draftContent.length > LONG_TEXT && draftContent.length === savedContent.length;
}

/** The tab after a save of `sentText` answered with `record`. */
export function tabAfterSave(
  tab: OpenDocumentTab,
  record: DocumentRecord,
  sentText: string,
  provenance: ProvenanceFields,
): OpenDocumentTab {
  return {
    ...tab,
    file: { ...tab.file, ...record },
    ...provenance,
    savedContent: sentText,
    status: tab.draftContent === sentText ? 'saved' : 'unsaved',
  };
}

/** A tab whose stored document is gone, kept with its text as an untitled document at `untitledPath`. */
export function detachedTab(tab: OpenDocumentTab, untitledPath: string): OpenDocumentTab {
  const { workspaceFolderId, relativePath } = tab.file;
  return {
    ...tab,
    file: { ...tab.file, path: untitledPath, relativePath: UNTITLED_RELATIVE_PATH, workspaceFolderId: '' },
    formerLocation: { workspaceFolderId, relativePath },
    savedContent: '',
    status: 'unsaved',
    isUntitled: true,
    ...NO_PROVENANCE,
  };
}

export interface PathMove {
  oldPath: string;
  newPath: string;
}

export interface SnapshotReconcile {
  tabs: OpenDocumentTab[];
  /** Paths that changed: followed renames and moves, and vanished dirty tabs kept as untitled. */
  moves: PathMove[];
  /** Clean tabs whose file is gone. */
  dropped: string[];
}

/**
 * Where an open path went after a rename or move of `oldPath` to `newPath`:
 * the entry itself, or a document below a renamed or moved folder.
 */
export function followedPath(path: string, rename: PathMove | null, files: ReadonlyMap<string, WorkspaceTreeNode>): string | null {
  if (!rename) return null;
  if (path === rename.oldPath) return files.has(rename.newPath) ? rename.newPath : null;
  if (!path.startsWith(`${rename.oldPath}/`)) return null;
  const candidate = rename.newPath + path.slice(rename.oldPath.length);
  return files.has(candidate) ? candidate : null;
}

function withNode(tab: OpenDocumentTab, path: string, node: WorkspaceTreeNode): OpenDocumentTab {
  const { file } = tab;
  if (
    file.path === path &&
    file.name === node.name &&
    file.relativePath === node.relativePath &&
    file.workspaceFolderId === node.workspaceFolderId
  ) {
    return tab;
  }
  return { ...tab, file: { ...file, path, name: node.name, relativePath: node.relativePath, workspaceFolderId: node.workspaceFolderId } };
}

/**
 * The tab list after a workspace change. Tabs follow their file through a rename or move;
 * a clean tab whose file is gone is dropped; a tab with unsaved work whose file is gone is
 * kept as an untitled document so that its text can still be saved somewhere.
 */
export function reconcileTabs(
  tabs: readonly OpenDocumentTab[],
  files: ReadonlyMap<string, WorkspaceTreeNode>,
  rename: PathMove | null,
  makeUntitledPath: () => string,
): SnapshotReconcile {
  const result: SnapshotReconcile = { tabs: [], moves: [], dropped: [] };
  for (const tab of tabs) {
    const path = tab.file.path;
    if (isUntitled(tab)) {
      result.tabs.push(tab);
      continue;
    }
    const followed = followedPath(path, rename, files);
    if (followed !== null) {
      result.tabs.push(withNode(tab, followed, files.get(followed)!));
      if (followed !== path) result.moves.push({ oldPath: path, newPath: followed });
      continue;
    }
    const node = files.get(path);
    if (node) {
      result.tabs.push(withNode(tab, path, node));
    } else if (isDirty(tab)) {
      const untitledPath = makeUntitledPath();
      result.tabs.push(detachedTab(tab, untitledPath));
      result.moves.push({ oldPath: path, newPath: untitledPath });
    } else {
      result.dropped.push(path);
    }
  }
  return result;
}

export function statusBarLabel(status: TabStatus | null): string {
  switch (status) {
    case 'saving':
      return 'Saving';
    case 'unsaved':
      return 'Unsaved';
    case 'failed':
      return 'Save Failed';
    default:
      return 'Saved';
  }
}

/** The {state} of the save button's accessible name. */
export function saveButtonState(indicator: SaveIndicator | null, status: TabStatus | null, autoSave: boolean): string {
  if (indicator === 'saving' || status === 'saving') return 'Saving';
  if (status === 'failed') return 'Retry Save';
  if (status === 'saved') return autoSave ? 'Saved' : 'Save';
  return 'Save';
}
