import { Suspense, lazy, useEffect, useMemo, useSyncExternalStore, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import type { EditorMode, EditorProps } from '../editor/handles';
import { DocumentsProvider, useDocuments, useDocumentsState } from './context';
import { DocumentsController } from './controller';
import { DraftKeeper, restoreDrafts } from './drafts';
import { editorMode, findTab, type DocumentsState } from './state';
import { SaveLocationDialog } from './SaveLocationDialog';
import { TabStrip } from './TabStrip';
import { hasUnsavedWork } from './tabs';
import { TreeProvider } from '../workspace-tree/context';
import { OutlineView } from '../workspace-tree/OutlineView';
import { treeMenuEntries } from '../workspace-tree/TreeContextMenu';
import { TreeController } from '../workspace-tree/treeController';
import type { WorkspaceTreeNode } from '../bridge/types';
import { WorkspaceFiles } from '../workspace-tree/WorkspaceFiles';
import { reportRejection } from '../lib/rejections';
import type { DocumentsSlot } from './slot';
import { StatusBar } from './StatusBar';
import { copySelection, PASTE_UNAVAILABLE, pasteInto, readClipboard } from './editorClipboard';
import { editorMenuEntries } from './editorContextMenu';
import type { ShellServices } from '../shell/ShellContext';
import type { UiTextKey } from '../i18n/translate';
import { importWithRetry } from '../editor/rendered/lazyImport';
import { buildAgentContext } from '../agent/agentContext';
import { insertAiAnswer, insertLog } from '../agent/insertAnswer';

// The editors (and their editing libraries) load in a chunk of their own, after the shell's first paint.
const EditorArea = lazy(() => importWithRetry(() => import('../documents/EditorArea')).then((module) => ({ default: module.EditorArea })));
const MarkdownEditor = lazy(() =>
  importWithRetry(() => import('../editor/rendered/MarkdownEditor')).then((module) => ({ default: module.MarkdownEditor })),
);

const NEW_WORKSPACE_DIALOG = {
  mode: 'database-workspace' as const,
  title: 'New Workspace',
  description: 'Create a workspace stored in SQLite without choosing a system folder.',
  placeholder: 'Workspace name',
  submitLabel: 'Create',
};

/** Mounts the documents, the tabs, the tree and the outline into the shell's places. */
export function useDocumentsWiring(services: ShellServices): DocumentsSlot {
  const { bridge, showToast, openNameDialog, autoSave, focusMode, lineNumbers, openContextMenu, platform } = services;
  const { showFilesView, closeMoreActionsMenu, onVersionStatus } = services;

  const { controller, tree } = useMemo(() => {
    const env = {
      bridge,
      toast: (toast: Parameters<typeof showToast>[0]) => void showToast(toast),
      confirm: (message: string) => window.confirm(message),
      onActivate: showFilesView,
      onSaveLocationOpen: closeMoreActionsMenu,
      onVersionStatus,
    };
    const documents = new DocumentsController(env);
    return { controller: documents, tree: new TreeController(documents, env) };
    // One controller for the page's life; the shell's services used here are stable.
  }, [bridge, showToast, showFilesView, closeMoreActionsMenu, onVersionStatus]);

  // The shell renders again when what it shows of the documents changes, not on every keystroke.
  const useShown = <T,>(pick: (state: DocumentsState) => T) =>
    useSyncExternalStore(controller.subscribe, () => pick(controller.getState()));
  const activePath = useShown((state) => (findTab(state, state.activePath) ? state.activePath : null));
  const activeName = useShown((state) => findTab(state, state.activePath)?.file.name ?? '');
  const activeStatus = useShown((state) => state.activeStatus);
  const saveIndicator = useShown((state) => (state.activePath === null ? undefined : state.saveIndicators[state.activePath]));
  const mode = useShown((state) => (state.activePath === null ? 'rendered' : editorMode(state, state.activePath)));
  const documentLoading = useShown((state) => state.documentLoading);

  const drafts = useMemo(() => new DraftKeeper(bridge.workspace, reportRejection), [bridge]);

  useEffect(() => {
    const disconnect = controller.connect();
    const stopDrafts = controller.subscribe(() => drafts.track(controller.getState().tabs));
    const bringBackDrafts = async () => {
      await controller.loadWorkspace();
      const names = await restoreDrafts(drafts, controller);
      if (names.length > 0) {
        console.info('[Mendrel Recovery]', `Unsaved changes restored: ${names.join(', ')}`);
        showToast({
          type: 'success',
          title: 'Unsaved Changes Restored',
          description: `Mendrel brought back your unsaved changes to ${names.join(', ')}.`,
          durationMs: 8000,
        });
      }
    };
    bringBackDrafts().catch(reportRejection);
    return () => {
      stopDrafts();
      disconnect();
    };
  }, [controller, drafts, showToast]);

  useEffect(() => {
    controller.saving.setAutoSave(autoSave);
  }, [autoSave, controller]);

  const newDatabaseWorkspace = useMemo(
    () => () => openNameDialog(NEW_WORKSPACE_DIALOG, (name) => tree.createDatabaseWorkspace(name.trim())),
    [openNameDialog, tree],
  );

  const active = useMemo(
    () =>
      activePath === null ? null : { path: activePath, name: activeName, status: activeStatus, saveIndicator: saveIndicator ?? null, mode },
    [activePath, activeName, activeStatus, saveIndicator, mode],
  );

  const openEditorMenu = (event: ReactMouseEvent, filePath: string, mode: EditorMode) => {
    event.preventDefault();
    event.stopPropagation();
    const handles = { rendered: controller.handles.rendered(filePath), source: controller.handles.source(filePath) };
    const handle = mode === 'rendered' ? handles.rendered : handles.source;
    const toast = (request: Parameters<typeof showToast>[0]) => void showToast(request);
    const paste = async () => {
      const content = await readClipboard(() => bridge.clipboard.readContent());
      if (!(await pasteInto(mode, handles, content))) toast(PASTE_UNAVAILABLE);
    };
    openContextMenu('editor', {
      x: event.clientX,
      y: event.clientY,
      items: editorMenuEntries(handle, platform, {
        copy: () => void copySelection(handle, 'copy', toast),
        copyPlain: () => void copySelection(handle, 'plain', toast),
        cut: () => void copySelection(handle, 'cut', toast),
        paste: () => void paste(),
        selectAll: () => void handle?.selectAll(),
      }),
    });
  };

  const renderRendered = (props: EditorProps) => (
    <MarkdownEditor
      {...props}
      registerHandle={controller.handles.registerRendered}
      theme={services.theme}
      onEditPending={() => controller.notePendingEdit(props.filePath)}
      onToast={(toast) => void showToast(toast)}
      onOpenExternalLink={services.openExternalLink}
      translate={(key) => services.t(key as UiTextKey)}
      media={bridge.workspace}
    />
  );

  const openTreeMenu = (event: ReactMouseEvent, node: WorkspaceTreeNode) =>
    openContextMenu('tree', {
      x: event.clientX,
      y: event.clientY,
      items: treeMenuEntries(node, tree, platform).map((entry) =>
        entry === 'separator'
          ? { kind: 'separator' as const }
          : { label: entry.label, icon: <entry.icon size={14} />, destructive: entry.destructive, onSelect: () => void entry.run() },
      ),
    });

  const wrap = (node: ReactNode) => (
    <DocumentsProvider controller={controller}>
      <TreeProvider controller={tree}>{node}</TreeProvider>
    </DocumentsProvider>
  );

  return {
    active,
    documentLoading,
    settleForClose: async () => {
      await controller.saving.settleSaves();
      await drafts.flush();
      return controller.getState().tabs.some(hasUnsavedWork);
    },
    discardDrafts: () => drafts.discardAll(),
    keepDrafts: () => drafts.resume(),
    saveForRestart: async () => {
      const saved = await controller.saving.saveEverything();
      await drafts.flush();
      return saved;
    },
    save: () => void controller.saving.saveActiveDocument().catch(reportRejection),
    saveAll: () => void controller.saving.saveAll().catch(reportRejection),
    closeActive: () => void controller.closeActiveTab(),
    closeAll: () => controller.closeAllTabs(),
    newUntitled: () => controller.newUntitledDocument(),
    toggleMode: () => controller.view.toggleEditorMode(),
    toggleSplit: () => controller.split.toggle(),
    undo: () => void controller.view.undo(),
    redo: () => void controller.view.redo(),
    addFolder: () => void tree.addFolders().catch(reportRejection),
    newDatabaseWorkspace,
    cursorOffset: () => (activePath === null ? null : controller.view.cursorOffset(activePath)),
    activeDocumentForExport: () => controller.activeDocumentForExport(),
    focusActive: (offset) => {
      if (activePath !== null) controller.view.focusEditor(activePath, undefined, offset);
    },
    agentContext: (selectedText) => {
      const state = controller.getState();
      return buildAgentContext(findTab(state, state.activePath)?.file ?? null, state.snapshot, selectedText);
    },
    insertAgentAnswer: (answer, messageId, targetPath) => {
      const state = controller.getState();
      const target = (targetPath !== undefined && findTab(state, targetPath)) || findTab(state, state.activePath);
      insertLog('App insert handler entered', {
        activeTabPath: state.activePath,
        answerLength: answer.length,
        hasActiveTab: findTab(state, state.activePath) !== undefined,
        hasTargetTab: target !== undefined,
        messageId,
        targetFilePath: targetPath,
        targetPath: target?.file.path,
      });
      const toast = (request: Parameters<typeof showToast>[0]) => void showToast(request);
      if (!target) return toast({ type: 'info', title: 'Insert Failed', description: 'Open a document before inserting an AI response.' });
      if (answer.trim() === '') return toast({ type: 'info', title: 'Insert Failed', description: 'The AI response is empty.' });
      const path = target.file.path;
      const wasSource = editorMode(state, path) === 'source';
      void insertAiAnswer(controller, path, answer, messageId, toast).then((inserted) => {
        if (inserted && wasSource) controller.view.showRendered(path);
      }, reportRejection);
    },
    tabStrip: wrap(<TabStrip />),
    renderEditorArea: ({ emptyState, className }) =>
      wrap(
        <Suspense
          fallback={
            <div className={`editor-scroll-area ${className}`} aria-label="Markdown editor preview">
              {activePath === null && emptyState}
            </div>
          }
        >
          <EditorArea
            focusMode={focusMode}
            emptyState={emptyState}
            className={className}
            lineNumbers={lineNumbers}
            onEditorContextMenu={openEditorMenu}
            renderRendered={renderRendered}
          />
        </Suspense>,
      ),
    filesView: wrap(<WorkspaceFiles onNewDatabaseWorkspace={newDatabaseWorkspace} onNodeContextMenu={openTreeMenu} />),
    outlineView: wrap(<OutlineView />),
    overlays: wrap(<SaveLocationDialog />),
    statusBar: wrap(<ActiveStatusBar />),
  };
}

/**
 * The status bar of the active document, following its text by its version (comparing the
 * texts would cost a copy of a long one at each keystroke); the source editor counts the
 * words as it goes, and the status bar counts them only for the rendered one.
 */
function ActiveStatusBar() {
  const controller = useDocuments();
  const { handles } = controller;
  const path = useDocumentsState((state) => (findTab(state, state.activePath) ? state.activePath : null));
  const status = useDocumentsState((state) => state.activeStatus);
  const source = useDocumentsState((state) => state.activePath !== null && editorMode(state, state.activePath) === 'source');
  // Renders again as the text changes, and reads it then.
  useDocumentsState((state) => state.activeTextVersion);
  useSyncExternalStore(handles.subscribeSourceWords, handles.sourceWordsCount);
  const contentVersion = useDocumentsState((state) => findTab(state, state.activePath)?.contentVersion ?? 0);
  if (path === null) return <StatusBar status={null} text="" />;
  const text = controller.getState().activeText;
  const words = source ? (handles.source(path)?.wordCount(contentVersion) ?? 'pending') : 'count';
  return <StatusBar status={status} text={text} words={words} />;
}
