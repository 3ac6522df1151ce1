// The records the native side exchanges with the page about documents and the workspace.

export interface DocumentRecord {
  path: string;
  name: string;
  content: string;
  /** Names the stored version; a save passes it back so that an outside change is never overwritten unseen. */
  contentHash?: string;
  relativePath: string;
  workspaceFolderId: string;
}

/** Where a save kept the version another program had written meanwhile. */
export interface OutsideChangeCopy {
  path: string;
  name: string;
  relativePath: string;
}

export interface SavedDocumentRecord extends DocumentRecord {
  outsideChangeCopy?: OutsideChangeCopy;
}

export interface WorkspaceTreeNode {
  id: string;
  name: string;
  type: 'file' | 'folder';
  source: 'filesystem' | 'database';
  path: string;
  relativePath: string;
  workspaceFolderId: string;
  children?: WorkspaceTreeNode[] | null;
}

export interface WorkspaceFolder {
  id: string;
  name: string;
  path: string;
  createdAt: number;
}

export interface WorkspaceSnapshot {
  folders: WorkspaceFolder[];
  tree: WorkspaceTreeNode[];
  totalMarkdownFiles: number;
}

export interface EntryAnswer {
  snapshot: WorkspaceSnapshot;
  path: string;
}

export interface SaveAsAnswer {
  file: DocumentRecord;
  path: string;
  snapshot: WorkspaceSnapshot;
}

export interface MarkdownFileChangedEvent {
  path: string;
  status: 'changed' | 'unavailable';
  file?: DocumentRecord;
}

export interface DocumentProvenanceRow {
  documentKey: string;
  documentPath: string;
  workspaceFolderId: string;
  workspaceType: 'filesystem' | 'database';
  markdownHash: string;
  snapshotJson: string;
}

export const EMPTY_SNAPSHOT: WorkspaceSnapshot = { folders: [], tree: [], totalMarkdownFiles: 0 };

export const DATABASE_PATH_PREFIX = 'mendrel-db://';
