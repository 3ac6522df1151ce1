// Records exchanged with the native side, by their JSON field names.

export type Platform = 'darwin' | 'win32' | 'linux';
export type Theme = 'light' | 'dark';
export type Density = 'comfortable' | 'compact' | 'spacious';
export type LanguageSetting = 'system' | 'en' | 'zh-CN';
export type MotionSetting = 'system' | 'full' | 'reduced';

export interface AppearanceSettings {
  density: Density;
  language: LanguageSetting;
  motion: MotionSetting;
}

export interface ImportedEditorFont {
  id: string;
  fileName: string;
  fontFamily: string;
  importedAt: number;
  name: string;
  path: string;
}

export interface TypographySettings {
  editorFontFamily: string;
  editorFontSize: number;
  editorLetterSpacing: number;
  editorLineHeight: number;
  editorSafeAreaRatio: number;
  importedFonts: ImportedEditorFont[];
}

export interface ShortcutSettings {
  focusMendrel: string;
  newBlankFile: string;
  openAiPanel: string;
  redo: string;
  toggleSourceMode: string;
  undo: string;
}

export interface AiModelConfig {
  baseUrl: string;
  apiKey: string;
  model: string;
  contextWindow: number;
}

export type UpdateState = 'idle' | 'checking' | 'current' | 'available' | 'unavailable' | 'downloading' | 'downloaded';

export interface UpdateStatus {
  status: UpdateState | string;
  latestVersion: string | null;
  currentVersion: string;
  updatePercent: number | null;
  errorMessage: string | null;
  releaseUrl: string | null;
  hasUpdate?: boolean;
}

export interface AboutInfo {
  githubUrl: string;
  license: string;
  logoDataUrl: string;
  name: string;
  version: string;
}

export interface OpenSourceComponent {
  name: string;
  version: string;
  license: string;
  repositoryUrl: string;
  homepage: string;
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

export const EMPTY_SNAPSHOT: WorkspaceSnapshot = { folders: [], tree: [], totalMarkdownFiles: 0 };

/** Paths of documents stored in a database workspace start with this. */
export const DATABASE_PATH_PREFIX = 'mendrel-db://';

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

/** The text of a tab that storage does not hold yet, kept by the native side. */
export interface DocumentDraft {
  filePath: string;
  name: string;
  content: string;
}

/** The asset record the native side answers for a stored, imported or resolved medium. */
export interface AssetRecord {
  assetPath: string;
  byteSize: number;
  exists: boolean;
  fileName: string;
  isExternal: boolean;
  mimeType: string;
  url: string;
}

/** Where the agent works: a document's workspace, or a brainstorm scope for an untitled one. */
export interface AgentRuntimeContext {
  workspaceType: 'filesystem' | 'database' | 'none';
  workspaceRootPath?: string;
  currentFilePath?: string;
  brainstormSessionKey?: string;
  selectedText?: string;
}

/** The hosted project's configuration as the native side answers it: no secret, only whether one is saved. */
export interface RemoteConfig {
  databaseHost: string;
  databasePasswordSaved: boolean;
  initializedAt: number | null;
  lastError: string;
  organizationSlug: string;
  patSaved: boolean;
  projectName: string;
  projectRef: string;
  projectUrl: string;
  publishableKeySaved: boolean;
  region: string;
  secretKeySaved: boolean;
  status: string;
  statusCode: number;
  updatedAt: number | null;
}

export interface RemoteSyncSwitches {
  autoSyncEnabled: boolean;
  conflictPolicy: number;
  pullOnStartup: boolean;
  pushOnSave: boolean;
  syncAssets: boolean;
  syncDatabaseWorkspaces: boolean;
  syncDeletes: boolean;
  syncLocalOpenedMarkdown: boolean;
  syncProvenance: boolean;
}

export interface RemoteSyncStatus {
  conflictCount: number;
  failedCount: number;
  lastError: string;
  lastRunAt: number | null;
  pendingPullCount: number;
  pendingPushCount: number;
  running: boolean;
  syncedCount: number;
}

/** The GitHub binding as the native side reports it. */
export interface GitHubAccount {
  avatarUrl: string;
  connectedAt: number;
  id: number;
  login: string;
  name: string | null;
  profileUrl: string;
}

export interface GitHubStatus {
  account: GitHubAccount | null;
  configured: boolean;
  connected: boolean;
  hasVersionManagementScope: boolean;
  requiresRebindForVersionManagement: boolean;
  scopes: string[];
}

export interface VersionRepository {
  htmlUrl: string;
  localPath: string;
  name: string;
  owner: string;
  private: boolean;
  remoteUrl: string;
}

export interface ManagedChange {
  filePath: string;
  kind: 'added' | 'modified' | 'deleted' | string;
  relativePath: string;
  shadowPath: string;
  workspaceFolderId: string;
}

export interface VersionWorkspaceConfig {
  displayName: string;
  managedFileCount: number;
  shadowPrefix: string;
  workspaceFolderId: string;
}

export interface VersionStatus {
  changes: ManagedChange[];
  github: GitHubStatus;
  managedFileCount: number;
  pendingChangeCount: number;
  repository: VersionRepository | null;
  shadowRepositoryReady: boolean;
  workspaceConfigs: VersionWorkspaceConfig[];
}

/** Whether a saved document was copied into the version history, and why not. */
export interface MarkdownVersionSync {
  synced: boolean;
  shadowPath?: string;
  reason?: string;
}

export interface CommitResult {
  commitOid?: string;
  pushed: boolean;
  status: VersionStatus;
}

export interface ClipboardImage {
  width: number;
  height: number;
  rgba: number[];
}

export interface ClipboardContent {
  text: string | null;
  image: ClipboardImage | null;
}

export interface AssetPayload {
  fileName: string;
  mimeType: string;
  data: Uint8Array | ArrayBuffer | number[];
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** An edge or corner of the window, from which the window manager resizes it. */
export type WindowEdge = 'north' | 'south' | 'east' | 'west' | 'north-east' | 'north-west' | 'south-east' | 'south-west';

export type Unsubscribe = () => void;
