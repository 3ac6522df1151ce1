// The part of `window.mendrel` the documents, the tree and the outline use, and the shell
// services they report through.
import type { AgentRuntimeContext } from '../agent/agentContext';
import type { ProvenanceApi } from './provenance';
import type {
  DocumentRecord,
  EntryAnswer,
  MarkdownFileChangedEvent,
  SaveAsAnswer,
  SavedDocumentRecord,
  WorkspaceSnapshot,
} from './records';

export interface WorkspaceApi extends ProvenanceApi {
  get(): Promise<WorkspaceSnapshot>;
  addFolder(): Promise<WorkspaceSnapshot>;
  createDatabaseWorkspace(name: string): Promise<EntryAnswer>;
  readMarkdown(filePath: string): Promise<DocumentRecord>;
  watchMarkdownFiles(filePaths: string[]): Promise<unknown>;
  /** `baseContentHash`: the contentHash of the version the tab last read or wrote. */
  saveMarkdown(filePath: string, content: string, baseContentHash?: string): Promise<SavedDocumentRecord>;
  saveMarkdownAs(parentPath: string, name: string, content: string): Promise<SaveAsAnswer>;
  createEntry(parentPath: string, entryType: 'file' | 'folder', name: string): Promise<EntryAnswer>;
  renameEntry(filePath: string, name: string): Promise<EntryAnswer>;
  duplicateEntry(filePath: string): Promise<EntryAnswer>;
  pasteEntry(sourcePath: string, targetFolderPath: string, mode: 'copy' | 'cut'): Promise<EntryAnswer>;
  deleteEntry(filePath: string): Promise<WorkspaceSnapshot>;
  removeFolder(workspaceFolderId: string): Promise<WorkspaceSnapshot>;
  reveal(filePath: string): Promise<unknown>;
  openPath(filePath: string): Promise<unknown>;
  copyPath(filePath: string): Promise<unknown>;
  onChanged(handler: (snapshot: WorkspaceSnapshot) => void): () => void;
  onMarkdownFileChanged(handler: (event: MarkdownFileChangedEvent) => void): () => void;
}

export interface DocumentsBridge {
  workspace: WorkspaceApi;
  agent: { inheritSessions(sourceContext: AgentRuntimeContext, targetContext: AgentRuntimeContext): Promise<unknown> };
  versionManager: { getStatus(): Promise<unknown> };
}

export interface ToastRequest {
  type: 'success' | 'info';
  title: string;
  description: string;
  durationMs?: number;
}

export interface DocumentsEnv {
  bridge: DocumentsBridge;
  toast(toast: ToastRequest): void;
  /** The web view's modal confirmation prompt. */
  confirm(message: string): boolean;
  /** A tab was activated: the sidebar shows its Files view. */
  onActivate?(): void;
  /** The save-location dialog opens: the shell closes its header menu. */
  onSaveLocationOpen?(): void;
  onVersionStatus?(status: unknown): void;
  nextFrame?(callback: () => void): void;
}
