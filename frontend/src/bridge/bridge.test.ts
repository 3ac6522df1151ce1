import { describe, expect, it } from 'vitest';
import type { ChannelEventHandler, NativeChannel } from './channel';
import { absentChannel, injectedChannel, NATIVE_UNAVAILABLE } from './channel';
import { createBridge, makeAgentRequestId, type MendrelBridge } from './bridge';
import { detectPlatform } from './platform';
import type { ShortcutSettings, TypographySettings } from './types';

interface Call {
  command: string;
  args: Record<string, unknown>;
}

/** A stand-in for the shell's channel: records calls and answers from a table. */
function fakeChannel(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: Call[] = [];
  const callbacks = new Map<number, ChannelEventHandler>();
  const registered: number[] = [];
  const unregistered: number[] = [];
  let nextEventId = 100;
  const pendingListens: Array<() => void> = [];
  let holdListens = false;
  const channel: NativeChannel = {
    invoke(command, args) {
      calls.push({ command, args });
      if (command === 'plugin:event|listen') {
        const eventId = nextEventId++;
        if (!holdListens) return Promise.resolve(eventId);
        return new Promise((resolve) => pendingListens.push(() => resolve(eventId)));
      }
      const answer = answers[command];
      return answer ? Promise.resolve(answer(args)) : Promise.resolve(null);
    },
    registerCallback(handler) {
      const id = callbacks.size + 1;
      callbacks.set(id, handler);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    registerListener(_event, eventId) {
      registered.push(eventId);
    },
    unregisterListener(_event, eventId) {
      unregistered.push(eventId);
    },
  };
  const emit = (event: string, payload: unknown) => {
    for (const call of calls) {
      if (call.command === 'plugin:event|listen' && call.args.event === event) {
        callbacks.get(call.args.handler as number)?.({ event, id: 0, payload });
      }
    }
  };
  return {
    channel,
    calls,
    registered,
    unregistered,
    emit,
    hold: () => (holdListens = true),
    releaseListens: () => pendingListens.splice(0).forEach((release) => release()),
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

type MethodCase = [string, (b: MendrelBridge) => Promise<unknown>, string, Record<string, unknown>];

const shortcuts: ShortcutSettings = { focusMendrel: 'a', newBlankFile: 'b', openAiPanel: 'c', redo: 'd', toggleSourceMode: 'e', undo: 'f' };
const typography: TypographySettings = {
  editorFontFamily: 'system',
  editorFontSize: 18,
  editorLetterSpacing: 0.5,
  editorLineHeight: 2,
  editorSafeAreaRatio: 12,
  importedFonts: [],
};

const methodCases: MethodCase[] = [
  ['clipboard.readContent', (b) => b.clipboard.readContent(), 'clipboard_read_content', {}],
  ['clipboard.readText', (b) => b.clipboard.readText(), 'clipboard_read_text', {}],
  ['settings.getTheme', (b) => b.settings.getTheme(), 'settings_get_theme', {}],
  ['settings.setTheme', (b) => b.settings.setTheme('dark'), 'settings_set_theme', { theme: 'dark' }],
  ['settings.getAppearanceSettings', (b) => b.settings.getAppearanceSettings(), 'settings_get_appearance_settings', {}],
  [
    'settings.setAppearanceSettings',
    (b) => b.settings.setAppearanceSettings({ density: 'compact', language: 'en', motion: 'full' }),
    'settings_set_appearance_settings',
    { settings: { density: 'compact', language: 'en', motion: 'full' } },
  ],
  ['settings.getAutoSave', (b) => b.settings.getAutoSave(), 'settings_get_auto_save', {}],
  ['settings.setAutoSave', (b) => b.settings.setAutoSave(false), 'settings_set_auto_save', { enabled: false }],
  ['settings.getAiConfig', (b) => b.settings.getAiConfig(), 'settings_get_ai_config', {}],
  [
    'settings.setAiConfig',
    (b) => b.settings.setAiConfig({ baseUrl: 'u', apiKey: 'k', model: 'm', contextWindow: 5 }),
    'settings_set_ai_config',
    { config: { baseUrl: 'u', apiKey: 'k', model: 'm', contextWindow: 5 } },
  ],
  ['settings.getShortcutSettings', (b) => b.settings.getShortcutSettings(), 'settings_get_shortcut_settings', {}],
  [
    'settings.setShortcutSettings',
    (b) => b.settings.setShortcutSettings(shortcuts),
    'settings_set_shortcut_settings',
    { settings: shortcuts },
  ],
  ['settings.getTypographySettings', (b) => b.settings.getTypographySettings(), 'settings_get_typography_settings', {}],
  ['settings.removeEditorFont', (b) => b.settings.removeEditorFont('f1'), 'settings_remove_editor_font', { fontId: 'f1' }],
  [
    'settings.setTypographySettings',
    (b) => b.settings.setTypographySettings(typography),
    'settings_set_typography_settings',
    { settings: typography },
  ],
  ['settings.getRemoteConfig', (b) => b.settings.getRemoteConfig(), 'settings_get_remote_config', {}],
  ['settings.getRemoteSyncConfig', (b) => b.settings.getRemoteSyncConfig(), 'settings_get_remote_sync_config', {}],
  [
    'settings.saveRemoteConfig',
    (b) => b.settings.saveRemoteConfig({ region: 'eu-west-1' }),
    'settings_save_remote_config',
    { config: { region: 'eu-west-1' } },
  ],
  [
    'settings.saveRemoteSyncConfig',
    (b) => b.settings.saveRemoteSyncConfig({ syncDeletes: false }),
    'settings_save_remote_sync_config',
    { config: { syncDeletes: false } },
  ],
  [
    'remote.createMendrelProject',
    (b) => b.remote.createMendrelProject({ organizationSlug: 'o' }),
    'remote_create_mendrel_project',
    { config: { organizationSlug: 'o' } },
  ],
  ['remote.getSyncStatus', (b) => b.remote.getSyncStatus(), 'remote_get_sync_status', {}],
  ['remote.listAvailableRegions', (b) => b.remote.listAvailableRegions({}), 'remote_list_available_regions', { config: {} }],
  ['remote.retryFailedSync', (b) => b.remote.retryFailedSync(), 'remote_retry_failed_sync', {}],
  ['remote.syncNow', (b) => b.remote.syncNow(), 'remote_sync_now', {}],
  ['remote.testConnection', (b) => b.remote.testConnection(), 'remote_test_connection', {}],
  ['workspace.get', (b) => b.workspace.get(), 'workspace_get', {}],
  [
    'workspace.createDatabaseWorkspace',
    (b) => b.workspace.createDatabaseWorkspace('Notes'),
    'workspace_create_database_workspace',
    { name: 'Notes' },
  ],
  ['workspace.readMarkdown', (b) => b.workspace.readMarkdown('/a.md'), 'workspace_read_markdown', { filePath: '/a.md' }],
  [
    'workspace.watchMarkdownFiles',
    (b) => b.workspace.watchMarkdownFiles(['/a.md']),
    'workspace_set_markdown_watch_paths',
    { filePaths: ['/a.md'] },
  ],
  ['workspace.saveMarkdown', (b) => b.workspace.saveMarkdown('/a.md', 'x'), 'workspace_save_markdown', { filePath: '/a.md', content: 'x' }],
  [
    'workspace.saveMarkdownAs',
    (b) => b.workspace.saveMarkdownAs('/d', 'a.md', 'x'),
    'workspace_save_markdown_as',
    { parentPath: '/d', name: 'a.md', content: 'x' },
  ],
  [
    'workspace.exportMarkdown',
    (b) => b.workspace.exportMarkdown({ filePath: '/o.pdf', format: 'pdf', markdown: '# A' }),
    'workspace_export_markdown',
    { request: { filePath: '/o.pdf', format: 'pdf', markdown: '# A' } },
  ],
  ['workspace.checkPandoc', (b) => b.workspace.checkPandoc(), 'workspace_check_pandoc', {}],
  [
    'workspace.fetchExportMedium',
    (b) => b.workspace.fetchExportMedium('https://x.example/a.png'),
    'workspace_fetch_export_medium',
    { url: 'https://x.example/a.png' },
  ],
  ['workspace.readProvenance', (b) => b.workspace.readProvenance('k'), 'workspace_read_provenance', { documentKey: 'k' }],
  [
    'workspace.saveProvenance',
    (b) =>
      b.workspace.saveProvenance({
        documentKey: 'k',
        documentPath: '/a.md',
        workspaceFolderId: 'w1',
        workspaceType: 'filesystem' as const,
        markdownHash: 'h',
        snapshotJson: '{}',
      }),
    'workspace_save_provenance',
    {
      snapshot: {
        documentKey: 'k',
        documentPath: '/a.md',
        workspaceFolderId: 'w1',
        workspaceType: 'filesystem' as const,
        markdownHash: 'h',
        snapshotJson: '{}',
      },
    },
  ],
  ['workspace.deleteProvenance', (b) => b.workspace.deleteProvenance('k'), 'workspace_delete_provenance', { documentKey: 'k' }],
  [
    'workspace.saveAsset',
    (b) => b.workspace.saveAsset('/a.md', { fileName: 'p.png', mimeType: 'image/png', data: new Uint8Array([1, 2, 255]).buffer }),
    'workspace_save_asset',
    { documentPath: '/a.md', payload: { fileName: 'p.png', mimeType: 'image/png', data: [1, 2, 255] } },
  ],
  [
    'workspace.saveAsset of an array',
    (b) => b.workspace.saveAsset('/a.md', { fileName: 'p.png', mimeType: 'image/png', data: [256, -1, 1.5] }),
    'workspace_save_asset',
    { documentPath: '/a.md', payload: { fileName: 'p.png', mimeType: 'image/png', data: [256, -1, 1.5] } },
  ],
  [
    'workspace.importAssetFromPath',
    (b) => b.workspace.importAssetFromPath('/a.md', '/p.png'),
    'workspace_import_asset_from_path',
    { documentPath: '/a.md', sourcePath: '/p.png' },
  ],
  [
    'workspace.resolveAsset',
    (b) => b.workspace.resolveAsset('/a.md', 'x.png'),
    'workspace_resolve_asset',
    { documentPath: '/a.md', assetPath: 'x.png' },
  ],
  [
    'workspace.readAssetMeta',
    (b) => b.workspace.readAssetMeta('/a.md', 'x.png'),
    'workspace_read_asset_meta',
    { documentPath: '/a.md', assetPath: 'x.png' },
  ],
  [
    'workspace.createEntry',
    (b) => b.workspace.createEntry('/d', 'file', 'n.md'),
    'workspace_create_entry',
    { parentPath: '/d', entryType: 'file', name: 'n.md' },
  ],
  ['workspace.renameEntry', (b) => b.workspace.renameEntry('/a.md', 'b.md'), 'workspace_rename_entry', { filePath: '/a.md', name: 'b.md' }],
  ['workspace.duplicateEntry', (b) => b.workspace.duplicateEntry('/a.md'), 'workspace_duplicate_entry', { filePath: '/a.md' }],
  [
    'workspace.pasteEntry',
    (b) => b.workspace.pasteEntry('/a.md', '/d', 'copy'),
    'workspace_paste_entry',
    { sourcePath: '/a.md', targetFolderPath: '/d', mode: 'copy' },
  ],
  ['workspace.deleteEntry', (b) => b.workspace.deleteEntry('/a.md'), 'workspace_delete_entry', { filePath: '/a.md' }],
  ['workspace.removeFolder', (b) => b.workspace.removeFolder('w1'), 'workspace_remove_folder', { workspaceFolderId: 'w1' }],
  ['workspace.reveal', (b) => b.workspace.reveal('/a.md'), 'workspace_reveal', { filePath: '/a.md' }],
  ['workspace.openPath', (b) => b.workspace.openPath('/d'), 'workspace_open_path', { filePath: '/d' }],
  ['workspace.copyPath', (b) => b.workspace.copyPath('/a.md'), 'workspace_copy_path', { filePath: '/a.md' }],
  [
    'workspace.keepDraft',
    (b) => b.workspace.keepDraft('/a.md', 'a.md', 'x'),
    'workspace_keep_draft',
    { filePath: '/a.md', name: 'a.md', content: 'x' },
  ],
  [
    'workspace.keepDraft with the version it began from',
    (b) => b.workspace.keepDraft('/a.md', 'a.md', 'x', 'h1'),
    'workspace_keep_draft',
    { filePath: '/a.md', name: 'a.md', content: 'x', baseContentHash: 'h1' },
  ],
  ['workspace.dropDraft', (b) => b.workspace.dropDraft('/a.md'), 'workspace_drop_draft', { filePath: '/a.md' }],
  ['workspace.clearDrafts', (b) => b.workspace.clearDrafts(), 'workspace_clear_drafts', {}],
  ['workspace.listDrafts', (b) => b.workspace.listDrafts(), 'workspace_list_drafts', {}],
  ['app.checkForUpdates', (b) => b.app.checkForUpdates(), 'app_check_for_updates', {}],
  ['app.getInfo', (b) => b.app.getInfo(), 'app_get_info', {}],
  ['app.installUpdate', (b) => b.app.installUpdate(), 'app_install_update', {}],
  ['app.listOpenSourceComponents', (b) => b.app.listOpenSourceComponents(), 'app_list_open_source_components', {}],
  ['app.openExternal', (b) => b.app.openExternal('https://x'), 'app_open_external', { url: 'https://x' }],
  ['app.revealPath', (b) => b.app.revealPath('/a.pdf'), 'app_reveal_path', { filePath: '/a.pdf' }],
  ['windowControls.close', (b) => b.windowControls.close(), 'window_close', {}],
  ['windowControls.startResizing', (b) => b.windowControls.startResizing('south-east'), 'window_start_resizing', { edge: 'south-east' }],
  ['windowControls.isFullscreen', (b) => b.windowControls.isFullscreen(), 'window_is_fullscreen', {}],
  ['windowControls.isMaximized', (b) => b.windowControls.isMaximized(), 'window_is_maximized', {}],
  ['windowControls.minimize', (b) => b.windowControls.minimize(), 'window_minimize', {}],
  ['windowControls.setFullscreen', (b) => b.windowControls.setFullscreen(true), 'window_set_fullscreen', { fullscreen: true }],
  ['windowControls.toggleMaximize', (b) => b.windowControls.toggleMaximize(), 'window_toggle_maximize', {}],
  ['github.getStatus', (b) => b.github.getStatus(), 'github_get_status', {}],
  ['github.startBinding', (b) => b.github.startBinding(), 'github_start_binding', {}],
  ['github.completeBinding', (b) => b.github.completeBinding('s1'), 'github_complete_binding', { sessionId: 's1' }],
  ['github.unbind', (b) => b.github.unbind(), 'github_unbind', {}],
  ['github.openVerificationUrl', (b) => b.github.openVerificationUrl('https://g'), 'github_open_verification_url', { url: 'https://g' }],
  ['versionManager.getStatus', (b) => b.versionManager.getStatus(), 'version_manager_get_status', {}],
  ['versionManager.ensureRepository', (b) => b.versionManager.ensureRepository(), 'version_manager_ensure_repository', {}],
  [
    'versionManager.syncMarkdownFile',
    (b) => b.versionManager.syncMarkdownFile('/a.md'),
    'version_manager_sync_markdown_file',
    { filePath: '/a.md' },
  ],
  ['versionManager.listManagedChanges', (b) => b.versionManager.listManagedChanges(), 'version_manager_list_managed_changes', {}],
  ['versionManager.commitAndPush', (b) => b.versionManager.commitAndPush('m'), 'version_manager_commit_and_push', { message: 'm' }],
  [
    'agent.listSessions',
    (b) => b.agent.listSessions({ workspaceType: 'none' }),
    'agent_list_sessions',
    { context: { workspaceType: 'none' } },
  ],
  [
    'agent.createSession',
    (b) => b.agent.createSession({ workspaceType: 'none' }),
    'agent_create_session',
    { context: { workspaceType: 'none' } },
  ],
  [
    'agent.inheritSessions',
    (b) => b.agent.inheritSessions({ workspaceType: 'none', brainstormSessionKey: 's' }, { workspaceType: 'filesystem' }),
    'agent_inherit_sessions',
    { sourceContext: { workspaceType: 'none', brainstormSessionKey: 's' }, targetContext: { workspaceType: 'filesystem' } },
  ],
  [
    'agent.sendMessage',
    (b) => b.agent.sendMessage({ message: 'hi', model: 'lite', sessionId: 's1' }),
    'agent_send_message',
    { payload: { message: 'hi', model: 'lite', sessionId: 's1' } },
  ],
];

describe('bridge command methods', () => {
  it.each(methodCases)('%s invokes its command with camelCase arguments', async (_name, call, command, args) => {
    const fake = fakeChannel();
    await call(createBridge(fake.channel, 'linux'));
    expect(fake.calls).toEqual([{ command, args }]);
  });

  it('passes results and error texts through unchanged', async () => {
    const channel: NativeChannel = {
      ...absentChannel,
      invoke: (command) => (command === 'settings_get_theme' ? Promise.resolve('dark') : Promise.reject('missing field `theme`')),
    };
    const b = createBridge(channel, 'linux');
    await expect(b.settings.getTheme()).resolves.toBe('dark');
    await expect(b.settings.setTheme('dark')).rejects.toBe('missing field `theme`');
  });

  it('rejects every call with a plain text when the native side is absent', async () => {
    await expect(createBridge(absentChannel, 'linux').workspace.get()).rejects.toBe(NATIVE_UNAVAILABLE);
  });
});

describe('bridge dialogs', () => {
  it.each([
    ['a cancel as an empty list', null, []],
    ['one path as a list of one', '/home/a', ['/home/a']],
    ['an array unchanged', ['/a', '/b'], ['/a', '/b']],
  ])('addFolder sends %s', async (_name, answer, folderPaths) => {
    const fake = fakeChannel({ 'plugin:dialog|open': () => answer });
    await createBridge(fake.channel, 'linux').workspace.addFolder();
    expect(fake.calls).toEqual([
      { command: 'plugin:dialog|open', args: { options: { title: 'Add Folder to Workspace', directory: true, multiple: true } } },
      { command: 'workspace_add_folders', args: { folderPaths } },
    ]);
  });

  it('importEditorFont with a cancelled dialog resolves to null and invokes nothing else', async () => {
    const fake = fakeChannel({ 'plugin:dialog|open': () => null });
    await expect(createBridge(fake.channel, 'linux').settings.importEditorFont()).resolves.toBeNull();
    expect(fake.calls).toEqual([
      {
        command: 'plugin:dialog|open',
        args: {
          options: {
            title: 'Import Editor Font',
            directory: false,
            multiple: false,
            filters: [{ name: 'Font Files', extensions: ['ttf', 'otf', 'woff', 'woff2'] }],
          },
        },
      },
    ]);
  });

  it('importEditorFont imports the first chosen path', async () => {
    const fake = fakeChannel({ 'plugin:dialog|open': () => ['/f/a.ttf', '/f/b.ttf'], settings_import_editor_font: () => 'typography' });
    await expect(createBridge(fake.channel, 'linux').settings.importEditorFont()).resolves.toBe('typography');
    expect(fake.calls[1]).toEqual({ command: 'settings_import_editor_font', args: { fontPath: '/f/a.ttf' } });
  });

  it.each([
    ['pdf', 'PDF Document', 'pdf'],
    ['docx', 'Word Document', 'docx'],
    ['epub', 'EPUB Book', 'epub'],
    ['html', 'HTML Document', 'html'],
    ['image', 'PNG Image', 'png'],
    ['latex', 'LaTeX Document', 'tex'],
    ['markdown', 'Exported Document', 'txt'],
    ['toString', 'Exported Document', 'txt'],
  ])('selectExportPath for %s offers %s', async (format, name, extension) => {
    const fake = fakeChannel({ 'plugin:dialog|save': () => null });
    await expect(createBridge(fake.channel, 'linux').workspace.selectExportPath(format, '/d/a')).resolves.toBeNull();
    expect(fake.calls).toEqual([
      {
        command: 'plugin:dialog|save',
        args: { options: { title: 'Export Markdown', defaultPath: '/d/a', filters: [{ name, extensions: [extension] }] } },
      },
    ]);
  });
});

describe('bridge subscriptions', () => {
  it('delivers only the payload, and stops listening', async () => {
    const fake = fakeChannel();
    const b = createBridge(fake.channel, 'linux');
    const seen: unknown[] = [];
    const stop = b.windowControls.onMaximizedChange((value) => seen.push(value));
    await settle();
    expect(fake.calls[0]).toEqual({
      command: 'plugin:event|listen',
      args: { event: 'window:maximized-changed', target: { kind: 'Any' }, handler: 1 },
    });
    fake.emit('window:maximized-changed', true);
    expect(seen).toEqual([true]);
    expect(fake.registered).toEqual([100]);
    stop();
    stop();
    await settle();
    expect(fake.unregistered).toEqual([100]);
    expect(fake.calls.filter((call) => call.command === 'plugin:event|unlisten')).toEqual([
      { command: 'plugin:event|unlisten', args: { event: 'window:maximized-changed', eventId: 100 } },
    ]);
  });

  it('a subscription stopped before listen answers is removed once it answers', async () => {
    const fake = fakeChannel();
    fake.hold();
    const stop = createBridge(fake.channel, 'linux').app.onUpdateStatus(() => undefined);
    stop();
    await settle();
    expect(fake.unregistered).toEqual([]);
    fake.releaseListens();
    await settle();
    expect(fake.unregistered).toEqual([100]);
  });

  it('streamMessage passes only its own events and cancels after the start settles', async () => {
    const fake = fakeChannel();
    const b = createBridge(fake.channel, 'linux');
    const seen: unknown[] = [];
    const stop = b.agent.streamMessage({ message: 'hi', model: 'lite', sessionId: 's1' }, (event) => seen.push(event));
    await settle();
    const start = fake.calls.find((call) => call.command === 'agent_start_message_stream')!;
    const requestId = start.args.requestId as string;
    expect(requestId).toMatch(/^agent-[0-9a-z]+-[0-9a-z]{0,6}$/);
    expect(start.args.payload).toEqual({ message: 'hi', model: 'lite', sessionId: 's1' });
    fake.emit('agent:message-event', { requestId: 'agent-other', kind: 'delta' });
    fake.emit('agent:message-event', { requestId, kind: 'delta' });
    expect(seen).toEqual([{ requestId, kind: 'delta' }]);
    stop();
    await settle();
    expect(fake.calls.at(-1)).toEqual({ command: 'agent_cancel_message_stream', args: { requestId } });
  });

  it('a failed listen delivers nothing and its stop function still works', async () => {
    const channel: NativeChannel = { ...absentChannel };
    const stop = createBridge(channel, 'linux').workspace.onChanged(() => undefined);
    await settle();
    expect(() => stop()).not.toThrow();
  });
});

describe('platform and request ids', () => {
  it.each([
    [{ platform: 'Win32', userAgent: 'Mozilla/5.0 (Windows NT 10.0)' }, 'win32'],
    [{ platform: 'MacIntel', userAgent: '' }, 'darwin'],
    [{ platform: '', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' }, 'darwin'],
    [{ platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit' }, 'linux'],
    [{ platform: '', userAgent: 'Something else' }, 'win32'],
    [undefined, 'win32'],
  ])('%j is %s', (nav, platform) => {
    expect(detectPlatform(nav)).toBe(platform);
  });

  it('builds agent ids from base-36 time and random digits', () => {
    expect(makeAgentRequestId(36 ** 3, 0.5)).toBe('agent-1000-i');
  });
});

describe('the injected channel', () => {
  it('adapts the shell IPC object and is absent without it', async () => {
    const seen: string[] = [];
    const ipc = {
      invoke: (command: string) => {
        seen.push(command);
        return Promise.resolve(7);
      },
      transformCallback: () => 3,
      unregisterCallback: () => seen.push('unregisterCallback'),
      registerListener: (event: string, eventId: number, handlerId: number) => seen.push(`register ${event} ${eventId} ${handlerId}`),
      unregisterListener: () => seen.push('unregisterListener'),
    };
    expect(injectedChannel({})).toBeNull();
    const b = createBridge(injectedChannel({ __MENDREL_IPC__: ipc })!, 'linux');
    b.app.onUpdateStatus(() => undefined);
    await settle();
    expect(seen).toEqual(['plugin:event|listen', 'register app:update-status 7 3']);
  });
});
