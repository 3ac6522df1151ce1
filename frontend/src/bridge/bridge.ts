import type { NativeChannel } from './channel';
import { detectPlatform } from './platform';
import type {
  AboutInfo,
  AgentMessageAnswer,
  AgentMessageRequest,
  AgentRuntimeContext,
  AgentSession,
  AgentStreamEvent,
  AssetRecord,
  CommitResult,
  DocumentDraft,
  DocumentProvenanceRow,
  DocumentRecord,
  EntryAnswer,
  GitHubBindingSession,
  GitHubStatus,
  ManagedChange,
  MarkdownExportAnswer,
  MarkdownExportRequest,
  PandocStatus,
  MarkdownVersionSync,
  MarkdownFileChangedEvent,
  RemoteConfig,
  RemoteConfigInput,
  RemoteProjectCreated,
  RemoteRegion,
  RemoteSyncStatus,
  RemoteSyncSwitches,
  RemoteSyncSwitchesInput,
  SaveAsAnswer,
  SavedDocumentRecord,
  VersionStatus,
  AiModelConfig,
  AppearanceSettings,
  AssetPayload,
  ClipboardContent,
  DialogFilter,
  OpenDialogOptions,
  OpenSourceComponent,
  Platform,
  SaveDialogOptions,
  ShortcutSettings,
  Theme,
  TypographySettings,
  Unsubscribe,
  UpdateStatus,
  WindowEdge,
  WorkspaceSnapshot,
} from './types';

type Handler<T> = (payload: T) => void;

/** The page's whole contract with the native side: each method invokes one command. */
export interface MendrelBridge {
  clipboard: {
    readContent(): Promise<ClipboardContent>;
    readText(): Promise<string>;
  };
  settings: {
    getTheme(): Promise<Theme>;
    setTheme(theme: Theme): Promise<null>;
    getAppearanceSettings(): Promise<AppearanceSettings>;
    setAppearanceSettings(settings: AppearanceSettings): Promise<null>;
    getAutoSave(): Promise<boolean>;
    setAutoSave(enabled: boolean): Promise<null>;
    getAiConfig(): Promise<AiModelConfig>;
    setAiConfig(config: AiModelConfig): Promise<null>;
    getShortcutSettings(): Promise<ShortcutSettings>;
    setShortcutSettings(settings: ShortcutSettings): Promise<null>;
    getTypographySettings(): Promise<TypographySettings>;
    importEditorFont(): Promise<TypographySettings | null>;
    removeEditorFont(fontId: string): Promise<TypographySettings>;
    setTypographySettings(settings: TypographySettings): Promise<null>;
    getRemoteConfig(): Promise<RemoteConfig>;
    getRemoteSyncConfig(): Promise<RemoteSyncSwitches>;
    saveRemoteConfig(config: RemoteConfigInput): Promise<RemoteConfig>;
    saveRemoteSyncConfig(config: RemoteSyncSwitchesInput): Promise<RemoteSyncSwitches>;
  };
  remote: {
    createMendrelProject(config: RemoteConfigInput): Promise<RemoteProjectCreated>;
    getSyncStatus(): Promise<RemoteSyncStatus>;
    listAvailableRegions(config: RemoteConfigInput): Promise<RemoteRegion[]>;
    retryFailedSync(): Promise<RemoteSyncStatus>;
    syncNow(): Promise<RemoteSyncStatus>;
    testConnection(): Promise<RemoteConfig>;
  };
  workspace: {
    get(): Promise<WorkspaceSnapshot>;
    addFolder(): Promise<WorkspaceSnapshot>;
    createDatabaseWorkspace(name: string): Promise<EntryAnswer>;
    readMarkdown(filePath: string): Promise<DocumentRecord>;
    watchMarkdownFiles(filePaths: string[]): Promise<null>;
    /** `baseContentHash`: the contentHash of the version the tab last read or wrote. */
    saveMarkdown(filePath: string, content: string, baseContentHash?: string): Promise<SavedDocumentRecord>;
    saveMarkdownAs(parentPath: string, name: string, content: string): Promise<SaveAsAnswer>;
    selectExportPath(format: string, defaultPath: string): Promise<string | null>;
    exportMarkdown(request: MarkdownExportRequest): Promise<MarkdownExportAnswer>;
    checkPandoc(): Promise<PandocStatus>;
    /** A web image for an export, fetched by the desktop side from the public internet only. */
    fetchExportMedium(url: string): Promise<{ dataUrl: string }>;
    readProvenance(documentKey: string): Promise<DocumentProvenanceRow | null>;
    saveProvenance(snapshot: DocumentProvenanceRow): Promise<DocumentProvenanceRow>;
    deleteProvenance(documentKey: string): Promise<null>;
    saveAsset(documentPath: string, payload: AssetPayload): Promise<AssetRecord>;
    importAssetFromPath(documentPath: string, sourcePath: string): Promise<AssetRecord>;
    resolveAsset(documentPath: string, assetPath: string): Promise<AssetRecord>;
    readAssetMeta(documentPath: string, assetPath: string): Promise<AssetRecord>;
    createEntry(parentPath: string, entryType: 'file' | 'folder', name: string): Promise<EntryAnswer>;
    renameEntry(filePath: string, name: string): Promise<EntryAnswer>;
    duplicateEntry(filePath: string): Promise<EntryAnswer>;
    pasteEntry(sourcePath: string, targetFolderPath: string, mode: 'copy' | 'cut'): Promise<EntryAnswer>;
    deleteEntry(filePath: string): Promise<WorkspaceSnapshot>;
    removeFolder(workspaceFolderId: string): Promise<WorkspaceSnapshot>;
    reveal(filePath: string): Promise<null>;
    openPath(filePath: string): Promise<null>;
    copyPath(filePath: string): Promise<null>;
    keepDraft(filePath: string, name: string, content: string, baseContentHash?: string): Promise<null>;
    dropDraft(filePath: string): Promise<null>;
    clearDrafts(): Promise<null>;
    listDrafts(): Promise<DocumentDraft[]>;
    onChanged(handler: Handler<WorkspaceSnapshot>): Unsubscribe;
    onMarkdownFileChanged(handler: Handler<MarkdownFileChangedEvent>): Unsubscribe;
  };
  app: {
    checkForUpdates(): Promise<UpdateStatus>;
    getInfo(): Promise<AboutInfo>;
    installUpdate(): Promise<UpdateStatus>;
    listOpenSourceComponents(): Promise<OpenSourceComponent[]>;
    openExternal(url: string): Promise<null>;
    revealPath(filePath: string): Promise<null>;
    onUpdateStatus(handler: Handler<UpdateStatus>): Unsubscribe;
    platform: Platform;
  };
  windowControls: {
    close(): Promise<null>;
    isFullscreen(): Promise<boolean>;
    isMaximized(): Promise<boolean>;
    minimize(): Promise<null>;
    setFullscreen(fullscreen: boolean): Promise<boolean>;
    /** Hands a press on an edge or corner to the window manager, which resizes the window with the pointer. */
    startResizing(edge: WindowEdge): Promise<null>;
    toggleMaximize(): Promise<boolean>;
    onMaximizedChange(handler: Handler<boolean>): Unsubscribe;
    /** The window manager or the desktop asks to close the window; the page decides. */
    onCloseRequested(handler: Handler<void>): Unsubscribe;
  };
  github: {
    getStatus(): Promise<GitHubStatus>;
    startBinding(): Promise<GitHubBindingSession>;
    completeBinding(sessionId: string): Promise<GitHubStatus>;
    unbind(): Promise<GitHubStatus>;
    openVerificationUrl(url: string): Promise<null>;
  };
  versionManager: {
    getStatus(): Promise<VersionStatus>;
    ensureRepository(): Promise<VersionStatus>;
    syncMarkdownFile(filePath: string): Promise<MarkdownVersionSync>;
    listManagedChanges(): Promise<ManagedChange[]>;
    commitAndPush(message: string): Promise<CommitResult>;
  };
  agent: {
    listSessions(context: AgentRuntimeContext): Promise<AgentSession[]>;
    createSession(context: AgentRuntimeContext): Promise<AgentSession>;
    inheritSessions(sourceContext: AgentRuntimeContext, targetContext: AgentRuntimeContext): Promise<{ movedSessions: number }>;
    sendMessage(payload: AgentMessageRequest): Promise<AgentMessageAnswer>;
    streamMessage(payload: AgentMessageRequest, onEvent: Handler<AgentStreamEvent>): Unsubscribe;
    onOpenPalette(handler: Handler<void>): Unsubscribe;
  };
}

const EXPORT_FILTERS: Record<string, DialogFilter> = {
  docx: { name: 'Word Document', extensions: ['docx'] },
  epub: { name: 'EPUB Book', extensions: ['epub'] },
  html: { name: 'HTML Document', extensions: ['html'] },
  image: { name: 'PNG Image', extensions: ['png'] },
  latex: { name: 'LaTeX Document', extensions: ['tex'] },
  pdf: { name: 'PDF Document', extensions: ['pdf'] },
};
const OTHER_EXPORT_FILTER: DialogFilter = { name: 'Exported Document', extensions: ['txt'] };

export function exportFilterFor(format: string): DialogFilter {
  return Object.hasOwn(EXPORT_FILTERS, format) ? EXPORT_FILTERS[format] : OTHER_EXPORT_FILTER;
}

/** "agent-{time in base 36}-{up to six random base-36 characters}". */
export function makeAgentRequestId(now = Date.now(), random = Math.random()): string {
  return `agent-${now.toString(36)}-${random.toString(36).slice(2, 8)}`;
}

/** Byte views become arrays; an array goes as given, so the native side judges every value. */
function bytesOf(data: AssetPayload['data']): number[] {
  if (Array.isArray(data)) return data;
  const view = data instanceof Uint8Array ? data : new Uint8Array(data);
  return Array.from(view);
}

function firstPath(answer: unknown): string | null {
  if (Array.isArray(answer)) return typeof answer[0] === 'string' ? answer[0] : null;
  return typeof answer === 'string' ? answer : null;
}

function pathList(answer: unknown): string[] {
  if (Array.isArray(answer)) return answer.filter((item): item is string => typeof item === 'string');
  return typeof answer === 'string' ? [answer] : [];
}

export function createBridge(channel: NativeChannel, platform: Platform = detectPlatform()): MendrelBridge {
  const invoke = <T = unknown>(command: string, args: Record<string, unknown> = {}) => channel.invoke(command, args) as Promise<T>;

  const unlisten = (event: string, eventId: number) => {
    channel.unregisterListener(event, eventId);
    return invoke('plugin:event|unlisten', { event, eventId });
  };

  const listen = async (event: string, handler: (event: { payload: unknown }) => void): Promise<Unsubscribe> => {
    const callbackId = channel.registerCallback(handler);
    let eventId: number;
    try {
      eventId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callbackId });
    } catch (error) {
      channel.unregisterCallback(callbackId);
      throw error;
    }
    channel.registerListener(event, eventId, callbackId);
    return () => {
      void unlisten(event, eventId).catch(() => undefined);
    };
  };

  const subscribe = <T>(event: string, handler: Handler<T>): Unsubscribe => {
    let stopped = false;
    let stopListener: Unsubscribe | null = null;
    listen(event, (delivered) => handler(delivered.payload as T)).then(
      (stop) => {
        if (stopped) stop();
        else stopListener = stop;
      },
      () => undefined,
    );
    return () => {
      stopped = true;
      stopListener?.();
      stopListener = null;
    };
  };

  const openDialog = (options: OpenDialogOptions) => invoke<unknown>('plugin:dialog|open', { options });
  const saveDialog = (options: SaveDialogOptions) => invoke<unknown>('plugin:dialog|save', { options });

  return {
    clipboard: {
      readContent: () => invoke('clipboard_read_content'),
      readText: () => invoke('clipboard_read_text'),
    },
    settings: {
      getTheme: () => invoke('settings_get_theme'),
      setTheme: (theme) => invoke('settings_set_theme', { theme }),
      getAppearanceSettings: () => invoke('settings_get_appearance_settings'),
      setAppearanceSettings: (settings) => invoke('settings_set_appearance_settings', { settings }),
      getAutoSave: () => invoke('settings_get_auto_save'),
      setAutoSave: (enabled) => invoke('settings_set_auto_save', { enabled }),
      getAiConfig: () => invoke('settings_get_ai_config'),
      setAiConfig: (config) => invoke('settings_set_ai_config', { config }),
      getShortcutSettings: () => invoke('settings_get_shortcut_settings'),
      setShortcutSettings: (settings) => invoke('settings_set_shortcut_settings', { settings }),
      getTypographySettings: () => invoke('settings_get_typography_settings'),
      importEditorFont: async () => {
        const answer = await openDialog({
          title: 'Import Editor Font',
          directory: false,
          multiple: false,
          filters: [{ name: 'Font Files', extensions: ['ttf', 'otf', 'woff', 'woff2'] }],
        });
        const fontPath = firstPath(answer);
        if (fontPath === null) return null;
        return invoke('settings_import_editor_font', { fontPath });
      },
      removeEditorFont: (fontId) => invoke('settings_remove_editor_font', { fontId }),
      setTypographySettings: (settings) => invoke('settings_set_typography_settings', { settings }),
      getRemoteConfig: () => invoke('settings_get_remote_config'),
      getRemoteSyncConfig: () => invoke('settings_get_remote_sync_config'),
      saveRemoteConfig: (config) => invoke('settings_save_remote_config', { config }),
      saveRemoteSyncConfig: (config) => invoke('settings_save_remote_sync_config', { config }),
    },
    remote: {
      createMendrelProject: (config) => invoke('remote_create_mendrel_project', { config }),
      getSyncStatus: () => invoke('remote_get_sync_status'),
      listAvailableRegions: (config) => invoke('remote_list_available_regions', { config }),
      retryFailedSync: () => invoke('remote_retry_failed_sync'),
      syncNow: () => invoke('remote_sync_now'),
      testConnection: () => invoke('remote_test_connection'),
    },
    workspace: {
      get: () => invoke('workspace_get'),
      addFolder: async () => {
        const answer = await openDialog({ title: 'Add Folder to Workspace', directory: true, multiple: true });
        return invoke('workspace_add_folders', { folderPaths: pathList(answer) });
      },
      createDatabaseWorkspace: (name) => invoke('workspace_create_database_workspace', { name }),
      readMarkdown: (filePath) => invoke('workspace_read_markdown', { filePath }),
      watchMarkdownFiles: (filePaths) => invoke('workspace_set_markdown_watch_paths', { filePaths }),
      saveMarkdown: (filePath, content, baseContentHash) => invoke('workspace_save_markdown', { filePath, content, baseContentHash }),
      saveMarkdownAs: (parentPath, name, content) => invoke('workspace_save_markdown_as', { parentPath, name, content }),
      selectExportPath: async (format, defaultPath) => {
        const answer = await saveDialog({ title: 'Export Markdown', defaultPath, filters: [exportFilterFor(format)] });
        return typeof answer === 'string' ? answer : null;
      },
      exportMarkdown: (request) => invoke('workspace_export_markdown', { request }),
      checkPandoc: () => invoke('workspace_check_pandoc'),
      fetchExportMedium: (url) => invoke('workspace_fetch_export_medium', { url }),
      readProvenance: (documentKey) => invoke('workspace_read_provenance', { documentKey }),
      saveProvenance: (snapshot) => invoke('workspace_save_provenance', { snapshot }),
      deleteProvenance: (documentKey) => invoke('workspace_delete_provenance', { documentKey }),
      saveAsset: (documentPath, payload) =>
        invoke('workspace_save_asset', { documentPath, payload: { ...payload, data: bytesOf(payload.data) } }),
      importAssetFromPath: (documentPath, sourcePath) => invoke('workspace_import_asset_from_path', { documentPath, sourcePath }),
      resolveAsset: (documentPath, assetPath) => invoke('workspace_resolve_asset', { documentPath, assetPath }),
      readAssetMeta: (documentPath, assetPath) => invoke('workspace_read_asset_meta', { documentPath, assetPath }),
      createEntry: (parentPath, entryType, name) => invoke('workspace_create_entry', { parentPath, entryType, name }),
      renameEntry: (filePath, name) => invoke('workspace_rename_entry', { filePath, name }),
      duplicateEntry: (filePath) => invoke('workspace_duplicate_entry', { filePath }),
      pasteEntry: (sourcePath, targetFolderPath, mode) => invoke('workspace_paste_entry', { sourcePath, targetFolderPath, mode }),
      deleteEntry: (filePath) => invoke('workspace_delete_entry', { filePath }),
      removeFolder: (workspaceFolderId) => invoke('workspace_remove_folder', { workspaceFolderId }),
      reveal: (filePath) => invoke('workspace_reveal', { filePath }),
      openPath: (filePath) => invoke('workspace_open_path', { filePath }),
      copyPath: (filePath) => invoke('workspace_copy_path', { filePath }),
      keepDraft: (filePath, name, content, baseContentHash) => invoke('workspace_keep_draft', { filePath, name, content, baseContentHash }),
      dropDraft: (filePath) => invoke('workspace_drop_draft', { filePath }),
      clearDrafts: () => invoke('workspace_clear_drafts'),
      listDrafts: () => invoke('workspace_list_drafts'),
      onChanged: (handler) => subscribe('workspace:changed', handler),
      onMarkdownFileChanged: (handler) => subscribe('workspace:markdown-file-changed', handler),
    },
    app: {
      checkForUpdates: () => invoke('app_check_for_updates'),
      getInfo: () => invoke('app_get_info'),
      installUpdate: () => invoke('app_install_update'),
      listOpenSourceComponents: () => invoke('app_list_open_source_components'),
      openExternal: (url) => invoke('app_open_external', { url }),
      revealPath: (filePath) => invoke('app_reveal_path', { filePath }),
      onUpdateStatus: (handler) => subscribe('app:update-status', handler),
      platform,
    },
    windowControls: {
      close: () => invoke('window_close'),
      isFullscreen: () => invoke('window_is_fullscreen'),
      isMaximized: () => invoke('window_is_maximized'),
      minimize: () => invoke('window_minimize'),
      setFullscreen: (fullscreen) => invoke('window_set_fullscreen', { fullscreen }),
      startResizing: (edge) => invoke('window_start_resizing', { edge }),
      toggleMaximize: () => invoke('window_toggle_maximize'),
      onMaximizedChange: (handler) => subscribe('window:maximized-changed', handler),
      onCloseRequested: (handler) => subscribe('window:close-requested', handler),
    },
    github: {
      getStatus: () => invoke('github_get_status'),
      startBinding: () => invoke('github_start_binding'),
      completeBinding: (sessionId) => invoke('github_complete_binding', { sessionId }),
      unbind: () => invoke('github_unbind'),
      openVerificationUrl: (url) => invoke('github_open_verification_url', { url }),
    },
    versionManager: {
      getStatus: () => invoke('version_manager_get_status'),
      ensureRepository: () => invoke('version_manager_ensure_repository'),
      syncMarkdownFile: (filePath) => invoke('version_manager_sync_markdown_file', { filePath }),
      listManagedChanges: () => invoke('version_manager_list_managed_changes'),
      commitAndPush: (message) => invoke('version_manager_commit_and_push', { message }),
    },
    agent: {
      listSessions: (context) => invoke('agent_list_sessions', { context }),
      createSession: (context) => invoke('agent_create_session', { context }),
      inheritSessions: (sourceContext, targetContext) => invoke('agent_inherit_sessions', { sourceContext, targetContext }),
      sendMessage: (payload) => invoke('agent_send_message', { payload }),
      streamMessage: (payload, onEvent) => {
        const requestId = makeAgentRequestId();
        const stopEvents = subscribe<AgentStreamEvent | null>('agent:message-event', (event) => {
          if (event && event.requestId === requestId) onEvent(event);
        });
        const started = invoke('agent_start_message_stream', { requestId, payload }).catch(() => undefined);
        return () => {
          stopEvents();
          void started.then(() => invoke('agent_cancel_message_stream', { requestId }).catch(() => undefined));
        };
      },
      onOpenPalette: (handler) => subscribe('agent:open-palette', handler),
    },
  };
}
