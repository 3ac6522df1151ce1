import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { FilePlus2, FileText, FolderPlus } from 'lucide-react';
import type { MendrelBridge } from '../bridge';
import { hasNativeSide } from '../bridge';
import { readMirroredSettings } from '../settings/mirrors';
import type { SettingsSection } from '../settings/SettingsWindow';
import { reportRejection } from '../lib/rejections';
import { SettingsController } from '../settings/controller';
import { SettingsProvider } from '../settings/settingsContext';
import { UpdatesController } from '../settings/updates';
import { UpdatesProvider } from '../settings/updatesContext';
import { RemoteController } from '../settings/remote';
import { ContextMenu, LicenseDialog, NameDialog } from './dialogs';
import type { DocumentsSlot } from '../documents/slot';
import { EditorHeader, HeaderRestoreButton } from './EditorHeader';
import { useGlobalKeys } from './globalKeys';
import { useShellMenus } from './menus';
import { SIDEBAR_DEFAULT_WIDTH } from './layout';
import { installRendererDiagnostics } from './diagnostics';
import { keepClipboardEventsToFocus } from '../documents/editorClipboard';
import { takePageRestart } from './pageRestart';
import { ShellContext, type ShellServices } from './ShellContext';
import { RestoreRail, Sidebar, type SidebarView } from './Sidebar';
import { TitleBar } from './TitleBar';
import { ExportFlow } from '../export/exportFlow';
import { importWithRetry } from '../editor/rendered/lazyImport';
import { WindowEdges } from './WindowEdges';
import { useWindowState } from './windowState';
import { ToastViewport, useToasts } from '../lib/toasts';
import { useFocusMode } from './focusMode';
import { useAgentPaletteAnchor } from '../agent/paletteAnchor';
import { translateUiText } from '../i18n/translate';
import { useDocumentsWiring } from '../documents/wiring';
import { VersionController } from '../version/controller';
import { VersionView } from '../version/VersionPanel';

export type DocumentsHook = (services: ShellServices) => DocumentsSlot;

// The palette's chunk (with the Markdown renderer for answers) loads after the first paint.
const AgentPalette = lazy(() => import('../agent/AgentPalette').then((module) => ({ default: module.AgentPalette })));

// The settings window loads with its first opening, keeping it out of the first paint.
const SettingsWindow = lazy(() => import('../settings/SettingsWindow').then((module) => ({ default: module.SettingsWindow })));

const RECOVERY_TOAST_MS = 8000;

export function AppShell({ bridge, useDocuments = useDocumentsWiring }: { bridge: MendrelBridge; useDocuments?: DocumentsHook }) {
  const { toasts, showToast, dismissToast } = useToasts();
  const settings = useMemo(
    () =>
      new SettingsController({
        bridge,
        toast: (toast) => void showToast(toast),
        initialTheme: document.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light',
      }),
    [bridge, showToast],
  );
  useEffect(() => settings.dispose, [settings]);
  const settingsState = useSyncExternalStore(settings.subscribe, settings.getState);
  const { t } = settingsState;
  const { platform } = settings;
  const documentsRef = useRef<DocumentsSlot | null>(null);
  const saveBeforeRestart = useCallback(async () => (documentsRef.current ? documentsRef.current.saveForRestart() : true), []);
  const translatorRef = useRef(t);
  translatorRef.current = t;
  const updates = useMemo(
    () =>
      new UpdatesController({
        app: bridge.app,
        toast: (toast) => void showToast(toast),
        t: (key, params) => translatorRef.current(key, params),
        saveBeforeRestart,
      }),
    [bridge, showToast, saveBeforeRestart],
  );
  const updatesState = useSyncExternalStore(updates.subscribe, updates.getState);
  const remote = useMemo(() => new RemoteController(bridge), [bridge]);
  const openSettingsRef = useRef<() => void>(() => {});
  const version = useMemo(
    () => new VersionController({ bridge, toast: (toast) => void showToast(toast), openSettings: () => openSettingsRef.current() }),
    [bridge, showToast],
  );

  const [sidebarView, setSidebarView] = useState<SidebarView>('files');
  const [sidebarWidth, setSidebarWidth] = useState(SIDEBAR_DEFAULT_WIDTH);
  const [sidebarCollapsed, setSidebarCollapsed] = useState(false);
  const [sidebarResizing, setSidebarResizing] = useState(false);
  const [headerCollapsed, setHeaderCollapsed] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsSection, setSettingsSection] = useState<SettingsSection>('editor');

  const customTitlebar = platform === 'win32' || platform === 'linux';
  const windowState = useWindowState(bridge, documentsRef, customTitlebar);
  const showFilesView = useCallback(() => setSidebarView('files'), []);

  const openExternalLink = useCallback(
    (url: string) => {
      if (!url) return;
      bridge.app.openExternal(url).catch((reason: unknown) =>
        showToast({
          type: 'info',
          title: 'Unable to Open Link',
          description: reason instanceof Error && reason.message ? reason.message : 'Mendrel could not open the external link.',
        }),
      );
    },
    [bridge, showToast],
  );

  const openSettings = useCallback(
    (section?: string) => {
      const known: SettingsSection[] = ['editor', 'appearance', 'typography', 'shortcuts', 'aiModel', 'about'];
      if (section !== undefined) setSettingsSection(known.includes(section as SettingsSection) ? (section as SettingsSection) : 'editor');
      setSettingsOpen(true);
      void version.refreshGitHubStatus();
      void version.refreshVersionStatus();
    },
    [version],
  );
  openSettingsRef.current = openSettings;

  const agent = useAgentPaletteAnchor(
    () => {
      menus.setMoreMenuOpen(false);
      menus.setTreeMenu(null);
    },
    (selectedText) => documentsRef.current?.agentContext(selectedText) ?? { workspaceType: 'none' },
    // Focus left in the hidden palette would keep the shortcuts from working: the editor takes it back.
    () => documentsRef.current?.focusActive(null),
  );
  const { close: closeAgent, place: placeAgent } = agent;
  const dismissals = useMemo(
    () => ({
      escape: () => {
        setSettingsOpen(false);
        closeAgent();
      },
      resize: placeAgent,
    }),
    [closeAgent, placeAgent],
  );
  const menus = useShellMenus(dismissals);
  const { closeHeaderMenus, closeMoreActionsMenu, closeContextMenus, openContextMenu, openNameDialog } = menus;
  const focus = useFocusMode(
    bridge,
    () => documentsRef.current,
    () => {
      closeHeaderMenus();
      agent.close();
    },
  );

  const services: ShellServices = useMemo(
    () => ({
      bridge,
      platform,
      theme: settingsState.theme,
      t,
      uiLanguage: settingsState.uiLanguage,
      autoSave: settingsState.autoSave,
      lineNumbers: settingsState.lineNumbers,
      focusMode: focus.active,
      showToast,
      dismissToast,
      openExternalLink,
      openSettings,
      openAgentPalette: agent.open,
      enterFocusMode: focus.enter,
      leaveFocusMode: focus.leave,
      showFilesView,
      closeMoreActionsMenu,
      openContextMenu,
      closeContextMenus,
      openNameDialog,
      onVersionStatus: version.receiveVersionStatus,
    }),
    [
      agent.open,
      bridge,
      closeContextMenus,
      closeMoreActionsMenu,
      dismissToast,
      focus.active,
      focus.enter,
      focus.leave,
      openContextMenu,
      openExternalLink,
      openNameDialog,
      openSettings,
      platform,
      settingsState.autoSave,
      settingsState.lineNumbers,
      settingsState.theme,
      settingsState.uiLanguage,
      showFilesView,
      showToast,
      t,
      version,
    ],
  );
  focus.setPaletteCloser(agent.close);

  const documents = useDocuments(services);
  documentsRef.current = documents;
  const active = documents.active;

  const themeRef = useRef(settingsState.theme);
  themeRef.current = settingsState.theme;
  const exportFlow = useMemo(
    () =>
      new ExportFlow({
        bridge: hasNativeSide() ? bridge : null,
        toast: (toast) => void showToast(toast),
        t: (key, params) => translatorRef.current(key, params),
        flushActiveMarkdown: () => documentsRef.current?.activeDocumentForExport() ?? null,
        theme: () => themeRef.current,
        openExternalLink,
        closeMenus: closeHeaderMenus,
        // The rendering code (the editor, the diagram and picture libraries) loads with the first export.
        rendering: (exportBridge) =>
          importWithRetry(() => import('../export/rendering')).then((module) => module.exportRendering(exportBridge)),
      }),
    [bridge, showToast, openExternalLink, closeHeaderMenus],
  );
  const exportState = useSyncExternalStore(exportFlow.subscribe, exportFlow.getState);

  useEffect(() => {
    if (focus.active && !active) focus.leave();
  }, [active, focus]);

  // The open palette follows the active document, so it always lists the sessions of the
  // scope the user works in (a saved untitled document's included).
  const activePath = active?.path ?? null;
  const agentVisible = agent.visible;
  const replaceAgentContext = agent.replaceContext;
  useEffect(() => {
    if (agentVisible && documentsRef.current) replaceAgentContext(documentsRef.current.agentContext(''));
    // Only a change of document rebuilds it; opening builds its own.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [activePath]);

  // Start-up: every call goes out at once; each answer is applied when it arrives.
  useEffect(() => {
    const stops: Array<() => void> = [];
    if (hasNativeSide()) {
      settings.loadStored();
      remote.loadAtStart();
      void version.refreshGitHubStatus();
      void version.refreshVersionStatus();
    } else {
      settings.loadMirrored(readMirroredSettings(platform));
    }
    if (takePageRestart()) {
      console.info('[Mendrel Recovery]', 'The page was loaded again after its web process ended.');
      showToast({
        type: 'info',
        title: 'Editor Reloaded',
        description: 'The editor stopped unexpectedly and was reloaded.',
        durationMs: RECOVERY_TOAST_MS,
      });
    }
    stops.push(bridge.agent.onOpenPalette(() => agent.open()));
    stops.push(installRendererDiagnostics());
    stops.push(keepClipboardEventsToFocus());
    stops.push(bridge.app.onUpdateStatus(updates.receiveStatus));
    if (hasNativeSide()) {
      updates.loadAbout();
      void updates.runUpdateCheck('automatic');
    }
    return () => stops.forEach((stop) => stop());
    // The start-up sequence runs once for the page's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const stepFontSize = useCallback(
    (step: 1 | -1) => settings.changeTypography({ editorFontSize: settings.currentTypography().editorFontSize + step }),
    [settings],
  );
  useGlobalKeys(platform, settingsState.shortcuts, { documents: documentsRef, stepFontSize, openAgent: agent.open });

  const shownExport = exportState.status && active && exportState.status.documentPath === active.path ? exportState.status : null;
  const exporting = exportState.exportingFormat !== null;

  const rootClasses = ['app-shell', focus.active && 'is-focus-mode'].filter(Boolean).join(' ');
  const editorClasses = ['editor-container', headerCollapsed && 'editor-header-collapsed'].filter(Boolean).join(' ');
  const areaExtraClasses = agent.visible ? 'has-agent-overlay' : '';
  const emptyState = (
    <div className="empty-editor-state">
      <FileText size={40} strokeWidth={1.4} className="empty-editor-icon" />
      <h2>No Markdown Loaded</h2>
      <p>Add a workspace folder to recursively load its markdown files.</p>
      <div className="empty-editor-actions">
        <button type="button" className="button-primary" onClick={documents.addFolder}>
          <FolderPlus size={15} />
          Add Folder
        </button>
        <button type="button" className="button-secondary" onClick={documents.newDatabaseWorkspace}>
          <FilePlus2 size={15} />
          New Database Workspace
        </button>
      </div>
    </div>
  );

  return (
    <ShellContext.Provider value={services}>
      <div className={rootClasses}>
        {customTitlebar && !windowState.maximized && (
          <WindowEdges onResizeStart={(edge) => void bridge.windowControls.startResizing(edge).catch(reportRejection)} />
        )}
        <TitleBar
          platform={platform}
          t={t}
          documentName={active?.name ?? null}
          exportStatus={shownExport}
          maximized={windowState.maximized}
          onMinimize={() => void bridge.windowControls.minimize().catch(reportRejection)}
          onToggleMaximize={() => void windowState.toggleMaximize()}
          onClose={() => void windowState.closeWindow()}
          onRevealExport={() => void exportFlow.revealLastExport()}
        />
        <div className="app-layout">
          {sidebarCollapsed && <RestoreRail t={t} onExpand={() => setSidebarCollapsed(false)} onOpenSettings={() => openSettings()} />}
          <Sidebar
            t={t}
            width={sidebarWidth}
            collapsed={sidebarCollapsed}
            resizing={sidebarResizing}
            view={sidebarView}
            filesView={documents.filesView ?? <div className="sidebar-empty">No workspace folders yet.</div>}
            outlineView={documents.outlineView ?? <div className="sidebar-empty">No headings in this document.</div>}
            gitView={<VersionView controller={version} />}
            onViewChange={(view) => {
              setSidebarView(view);
              if (view === 'git') void version.refreshVersionStatus();
            }}
            onWidthChange={setSidebarWidth}
            onResizingChange={setSidebarResizing}
            onCollapse={() => setSidebarCollapsed(true)}
            onOpenSettings={() => openSettings()}
          />
          <main className={editorClasses}>
            <EditorHeader
              platform={platform}
              t={t}
              documents={documents}
              autoSave={settingsState.autoSave}
              exporting={exporting}
              exportMenuOpen={menus.exportMenuOpen}
              moreMenuOpen={menus.moreMenuOpen}
              collapsed={headerCollapsed}
              onToggleExportMenu={() => {
                menus.setMoreMenuOpen(false);
                menus.setExportMenuOpen((open) => !open);
              }}
              onToggleMoreMenu={() => menus.setMoreMenuOpen((open) => !open)}
              onCloseMenus={closeHeaderMenus}
              onExport={(format) => void exportFlow.exportActiveDocument(format)}
              onOpenAgent={agent.open}
              onEnterFocus={focus.enter}
              onCollapse={() => {
                menus.setMoreMenuOpen(false);
                setHeaderCollapsed(true);
              }}
            />
            {headerCollapsed && <HeaderRestoreButton onClick={() => setHeaderCollapsed(false)} />}
            {documents.renderEditorArea ? (
              documents.renderEditorArea({ emptyState, focusMode: focus.active, className: areaExtraClasses })
            ) : (
              <section className={`editor-scroll-area ${areaExtraClasses}`} aria-label="Markdown editor preview">
                {emptyState}
              </section>
            )}
            {documents.statusBar}
          </main>
        </div>
        <Suspense fallback={null}>
          <AgentPalette
            agent={hasNativeSide() ? bridge.agent : null}
            context={agent.context}
            text={(key, params) => translateUiText(settingsState.uiLanguage, key, params)}
            position={agent.position}
            visible={agent.visible}
            onCanvasOpen={agent.onCanvasOpen}
            onCanvasClose={agent.onCanvasClose}
            onInsertAnswer={(answer, messageId, targetPath) => documentsRef.current?.insertAgentAnswer(answer, messageId, targetPath)}
            onToast={(toast) => void showToast(toast)}
          />
        </Suspense>
        {settingsOpen && (
          <Suspense fallback={null}>
            <SettingsProvider controller={settings}>
              <UpdatesProvider controller={updates}>
                <SettingsWindow
                  section={settingsSection}
                  onSectionChange={setSettingsSection}
                  onClose={() => setSettingsOpen(false)}
                  openExternalLink={openExternalLink}
                />
              </UpdatesProvider>
            </SettingsProvider>
          </Suspense>
        )}
        {updatesState.licensesOpen && (
          <LicenseDialog
            t={t}
            components={updatesState.components}
            loading={updatesState.componentsLoading}
            onClose={updates.closeLicenses}
            onOpenLink={openExternalLink}
          />
        )}
        {menus.nameDialog && (
          <NameDialog
            request={menus.nameDialog.request}
            value={menus.nameDialog.value}
            onChange={(value) => menus.setNameDialog((dialog) => (dialog ? { ...dialog, value } : dialog))}
            onCancel={() => menus.setNameDialog(null)}
            onSubmit={() => void menus.submitName()}
          />
        )}
        {documents.overlays}
        {menus.treeMenu && <ContextMenu menu={menus.treeMenu} onClose={() => menus.setTreeMenu(null)} />}
        {menus.editorMenu && <ContextMenu menu={menus.editorMenu} onClose={() => menus.setEditorMenu(null)} />}
        <ToastViewport toasts={toasts} onDismiss={dismissToast} />
      </div>
    </ShellContext.Provider>
  );
}
