// The part of `window.mendrel` the documents, the tree and the outline use, and the shell
// services they report through.
import type { MendrelBridge, VersionStatus } from '../bridge';
import type { ToastRequest } from '../lib/toasts';

type Workspace = MendrelBridge['workspace'];

export type WorkspaceApi = Pick<
  Workspace,
  | 'get'
  | 'addFolder'
  | 'createDatabaseWorkspace'
  | 'readMarkdown'
  | 'watchMarkdownFiles'
  | 'saveMarkdown'
  | 'saveMarkdownAs'
  | 'saveAsset'
  | 'createEntry'
  | 'renameEntry'
  | 'duplicateEntry'
  | 'pasteEntry'
  | 'deleteEntry'
  | 'removeFolder'
  | 'reveal'
  | 'openPath'
  | 'copyPath'
  | 'readProvenance'
  | 'saveProvenance'
  | 'deleteProvenance'
  | 'onChanged'
  | 'onMarkdownFileChanged'
>;

export interface DocumentsBridge {
  workspace: WorkspaceApi;
  agent: Pick<MendrelBridge['agent'], 'inheritSessions'>;
  versionManager: Pick<MendrelBridge['versionManager'], 'getStatus'>;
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
  onVersionStatus?(status: VersionStatus): void;
  nextFrame?(callback: () => void): void;
}
