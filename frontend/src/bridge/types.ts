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
  /** The contentHash of the stored version the edits began from; none for an untitled document. */
  baseContentHash?: string;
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

/** A picture the page drew for one export alone (a diagram as PNG), which the exported Markdown links by this path. */
export interface ExportGeneratedAsset {
  dataUrl: string;
  relativePath: string;
}

/** One export: the Markdown always; the page's HTML for "pdf", "html" and "epub", the picture for "image". */
export interface MarkdownExportRequest {
  documentPath?: string;
  filePath: string;
  format: string;
  generatedAssets?: ExportGeneratedAsset[];
  html?: string;
  imageDataUrl?: string;
  markdown: string;
  title?: string;
}

/** The written file, in its canonical folder. */
export interface MarkdownExportAnswer {
  filePath: string;
  format: string;
  /** The media references the file was made without, as the document wrote them. */
  mediaLeftOut?: string[];
}

/** Whether pandoc answers: its version when it does, else why not. */
export interface PandocStatus {
  available: boolean;
  installUrl: string;
  path: string;
  version?: string | null;
  message?: string;
}

/** Where the agent works: a document's workspace, or a brainstorm scope for an untitled one. */
export interface AgentRuntimeContext {
  workspaceType: 'filesystem' | 'database' | 'none';
  workspaceRootPath?: string;
  currentFilePath?: string;
  brainstormSessionKey?: string;
  selectedText?: string;
}

export interface AgentAttachmentSummary {
  mimeType: string;
  name: string;
  status: string;
}

/** One chat message from the palette. */
export interface AgentMessageRequest {
  attachments?: AgentAttachmentSummary[];
  context?: AgentRuntimeContext;
  message: string;
  model: string;
  sessionId: string;
  webSearch?: boolean;
}

/** A message's answer when it is sent without events. */
export interface AgentMessageAnswer {
  answer: string;
  model: string;
  sessionId: string;
}

/** A step or the ending of a streamed message: "delta", "thinking", "tool_call", "complete", "error" or "aborted". */
export interface AgentStreamEvent {
  requestId: string;
  type: string;
  content?: string;
  answer?: string;
  error?: string;
  model?: string;
  sessionId?: string;
  thinking?: unknown;
  toolCall?: unknown;
}

/** One finished exchange as the session store keeps it; its parts and tool calls are the palette's own timeline items. */
export interface AgentConversation {
  answer: string;
  attachments: AgentAttachmentSummary[];
  id: string;
  model: string;
  prompt: string;
  reasoningContent?: string;
  responseParts: unknown[];
  status: string;
  toolCalls: unknown[];
  webSearch: boolean;
}

export interface AgentSession {
  id: string;
  messages: AgentConversation[];
  name: string;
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

/** The switches a save may turn off; an absent one stays on. */
export type RemoteSyncSwitchesInput = Partial<
  Pick<
    RemoteSyncSwitches,
    'autoSyncEnabled' | 'pullOnStartup' | 'pushOnSave' | 'syncLocalOpenedMarkdown' | 'syncAssets' | 'syncProvenance' | 'syncDeletes'
  >
>;

/** What the settings page sends for the hosted project: a secret left empty, or as the mask "********", keeps the saved one. */
export interface RemoteConfigInput {
  databasePassword?: string;
  organizationSlug?: string;
  personalAccessToken?: string;
  region?: string;
}

export interface RemoteRegion {
  code: string;
  label: string;
  name: string;
  provider: string;
  recommended: boolean;
  status: string;
  type: string;
}

export interface RemoteProjectCreated {
  config: RemoteConfig;
  reusedExistingProject: boolean;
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

/** A started device-flow binding: the code the user enters at the verification page, until `expiresAt`. */
export interface GitHubBindingSession {
  expiresAt: number;
  interval: number;
  scope: string;
  sessionId: string;
  userCode: string;
  verificationUri: string;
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
