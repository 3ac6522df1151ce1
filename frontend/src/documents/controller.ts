import type { MarkdownFileChangedEvent, WorkspaceSnapshot } from '../bridge/types';
import type { TextReplacement } from '../agent/provenanceRanges';
import { expandTopLevel, filesByPath, firstFile, folderList } from '../workspace-tree/tree';
import type { SavingHost } from './saving';
import { Saving } from './saving';
import { CursorAndScroll } from './cursorAndScroll';
import { EditorHandles } from './editorHandles';
import type { DocumentsEnv } from './env';
import { ensureGroup, groupKey, normaliseGroup, reconcileGroups, replacePathInGroups } from './groups';
import { loadProvenance, sourceEditProvenance } from './provenance';
import { SourceProvenance } from './sourceProvenance';
import { SplitView } from './splitView';
import {
  INITIAL_DOCUMENTS_STATE,
  editorMode,
  findTab,
  pruneClosedPaths,
  renamePathState,
  shownSplitPair,
  updateTab,
  type DocumentsState,
} from './state';
import {
  detachedTab,
  awaitsComparison,
  editStatus,
  hasUnsavedWork,
  isUntitled,
  newUntitledPath,
  newUntitledTab,
  reconcileTabs,
  tabFromRecord,
  type OpenDocumentTab,
  type PathMove,
  type ProvenanceFields,
  withContent,
} from './tabs';
import { Store } from '../lib/store';

/** A long text edited to the saved text's length is compared with it after a pause this long. */
export const STATUS_CHECK_DELAY_MS = 100;

/** Documents longer than this (UTF-16 code units) open in the source editor. */
export const RENDERED_SIZE_LIMIT = 2 * 1024 * 1024;

/**
 * Holds the open documents, their groups and the workspace snapshot, and runs every step that
 * reads or reloads them; saving, the split view and the editors' carets and scroll offsets are
 * parts of their own. Steps that wait for a command read the state again when they resume, so
 * they work on the current tabs and not on those from when they began.
 */
export class DocumentsController extends Store<DocumentsState> implements SavingHost {
  readonly handles = new EditorHandles();
  readonly saving: Saving = new Saving(this);
  readonly split: SplitView = new SplitView(this);
  readonly view: CursorAndScroll = new CursorAndScroll(
    this,
    (path, text, provenance) => this.edit(path, text, provenance),
    (path) => this.settleSourceEdits(path),
  );
  private readonly sourceProvenance = new SourceProvenance({
    tab: (path) => {
      const tab = findTab(this.state, path);
      if (!tab) return null;
      const text = this.state.activePath === path ? this.state.activeText : tab.draftContent;
      return { provenanceMarkdownHash: tab.provenanceMarkdownHash, provenanceSnapshotJson: tab.provenanceSnapshotJson, text };
    },
    store: (path, provenance) => this.commit({ tabs: this.updateTab(path, (tab) => ({ ...tab, ...provenance })) }),
  });
  private watchedPaths = '';
  private statusCheck: ReturnType<typeof setTimeout> | undefined;

  constructor(readonly env: DocumentsEnv) {
    super(INITIAL_DOCUMENTS_STATE);
  }

  /** Subscribes to the native document events; the returned function ends them and the watches. */
  connect(): () => void {
    const { workspace } = this.env.bridge;
    this.sendWatchList([]);
    const stopChanged = workspace.onChanged((snapshot) => this.applySnapshot(snapshot));
    const stopFile = workspace.onMarkdownFileChanged((event) => void this.handleMarkdownFileChanged(event));
    return () => {
      stopChanged();
      stopFile();
      this.saving.cancelAutoSave();
      clearTimeout(this.statusCheck);
      this.sendWatchList([]);
    };
  }

  // ---- state plumbing -------------------------------------------------------------------

  /** The one way the state changes; every listener hears of it. */
  commit = (patch: Partial<DocumentsState>): void => {
    const previous = this.state;
    let next: DocumentsState = { ...previous, ...patch };
    if (patch.activeText !== undefined) next.activeTextVersion = previous.activeTextVersion + 1;
    if (next.tabs !== previous.tabs) {
      const openPaths = new Set(next.tabs.map((tab) => tab.file.path));
      next = { ...next, groups: reconcileGroups(next.groups, openPaths), ...pruneClosedPaths(next, openPaths) };
      this.saving.forgetClosed(openPaths);
      this.sendWatchList(next.tabs.filter((tab) => !isUntitled(tab)).map((tab) => tab.file.path));
    }
    // Read before the editors change places, while the leaving document's editor is still shown.
    if (previous.activePath !== null && next.activePath !== previous.activePath) this.handles.rememberScroll(previous.activePath);
    this.state = next;
    this.saving.evaluateAutoSave();
    this.notify();
  };

  private updateTab(path: string, update: (tab: OpenDocumentTab) => OpenDocumentTab): OpenDocumentTab[] {
    return updateTab(this.state, path, update);
  }

  private sendWatchList(paths: string[]): void {
    const key = JSON.stringify(paths);
    if (key === this.watchedPaths) return;
    this.watchedPaths = key;
    this.env.bridge.workspace.watchMarkdownFiles(paths).catch((error: unknown) => {
      console.error('[Mendrel Watch List]', error);
    });
  }

  // ---- workspace snapshot ---------------------------------------------------------------

  keepSnapshot(snapshot: WorkspaceSnapshot): void {
    this.commit({ snapshot, openFolders: expandTopLevel(this.state.openFolders, snapshot.tree) });
  }

  setFolderOpen(id: string, open: boolean): void {
    this.commit({ openFolders: { ...this.state.openFolders, [id]: open } });
  }

  async loadWorkspace(): Promise<void> {
    this.commit({ workspaceLoading: true });
    try {
      const snapshot = await this.env.bridge.workspace.get();
      this.keepSnapshot(snapshot);
      const first = firstFile(snapshot.tree);
      if (first) await this.openDocument(first.path);
    } catch {
      this.env.toast({ type: 'info', title: 'Workspace Unavailable', description: 'Unable to load workspace folders.' });
    } finally {
      this.commit({ workspaceLoading: false });
    }
  }

  /**
   * Brings the tabs in step with a new snapshot. Tabs follow a rename or move from `oldPath`
   * to `newPath`; a clean tab whose file is gone closes; one with unsaved work stays open as
   * an untitled document.
   */
  applySnapshot(snapshot: WorkspaceSnapshot, newPath?: string | null, oldPath?: string | null): void {
    // Edits an editor still holds count: a tab with them stays open, and they follow a rename.
    this.saving.takeAllPendingEdits();
    this.keepSnapshot(snapshot);
    const files = filesByPath(snapshot.tree);
    const rename = newPath && oldPath ? { oldPath, newPath } : null;
    const reconciled = reconcileTabs(this.state.tabs, files, rename, () => newUntitledPath());
    const opensNewFile = newPath != null && files.has(newPath);

    if (reconciled.tabs.length === 0) {
      this.clearAllTabs();
      if (opensNewFile) void this.openDocument(newPath);
      return;
    }

    this.commit({ ...this.movePaths(reconciled.moves), tabs: reconciled.tabs });

    if (opensNewFile) {
      if (findTab(this.state, newPath)) {
        this.commit({ groups: ensureGroup(this.state.groups, [newPath]) });
        this.activate(newPath);
      } else {
        void this.openDocument(newPath);
      }
      return;
    }

    const { activePath, splitPair } = this.state;
    const activeTab = findTab(this.state, activePath);
    if (activePath !== null && activeTab) {
      this.activate(activePath, splitPair?.includes(activePath) ? splitPair : [activePath]);
      return;
    }
    const first = this.state.tabs[0].file.path;
    this.commit({ groups: ensureGroup(this.state.groups, [first]) });
    this.activate(first);
  }

  /** The groups, split pair, editor modes and active path with each moved path replaced. */
  private movePaths(moves: readonly PathMove[]): Partial<DocumentsState> {
    let patch: Partial<DocumentsState> = { groups: this.state.groups };
    for (const move of moves) {
      patch = {
        ...patch,
        ...renamePathState({ ...this.state, ...patch }, move.oldPath, move.newPath),
        groups: replacePathInGroups(patch.groups!, move.oldPath, move.newPath),
      };
      this.saving.cancelIndicatorTimer(move.oldPath);
    }
    return patch;
  }

  // ---- opening and editing --------------------------------------------------------------

  activate(path: string, groupPaths: readonly string[] = [path]): void {
    const tab = findTab(this.state, path);
    if (!tab) return;
    const group = normaliseGroup(groupPaths);
    const split: Partial<DocumentsState> =
      group.length === 2 ? { splitView: true, splitPair: [group[0], group[1]] } : { splitView: false, splitPair: null, dropTarget: null };
    this.commit({
      ...split,
      activeGroupKey: groupKey(group),
      activePath: path,
      activeText: tab.draftContent,
      activeStatus: tab.status,
    });
    this.env.onActivate?.();
  }

  async openDocument(path: string): Promise<boolean> {
    if (findTab(this.state, path)) {
      this.commit({ groups: ensureGroup(this.state.groups, [path]) });
      this.activate(path);
      return true;
    }
    this.commit({ documentLoading: true });
    try {
      const { workspace } = this.env.bridge;
      const file = await workspace.readMarkdown(path);
      const provenance = await loadProvenance(workspace, file);
      if (!findTab(this.state, file.path)) {
        // Drawing a document this long in the rendered editor takes several seconds in this web view:
        // it opens in the source editor, which says why, and the mode switch remains.
        const tooLong = file.content.length > RENDERED_SIZE_LIMIT;
        const modes = tooLong ? { editorModes: { ...this.state.editorModes, [file.path]: 'source' as const } } : {};
        this.commit({ tabs: [...this.state.tabs, tabFromRecord(file, provenance)], ...modes });
      }
      this.commit({ groups: ensureGroup(this.state.groups, [file.path]) });
      this.activate(file.path);
      return true;
    } catch {
      this.env.toast({
        type: 'info',
        title: 'File Not Loaded',
        description: 'Only markdown files inside the current workspace can be opened.',
      });
      return false;
    } finally {
      this.commit({ documentLoading: false });
    }
  }

  newUntitledDocument(): void {
    if (folderList(this.state.snapshot.tree).length === 0) {
      this.env.toast({ type: 'info', title: 'No workspace', description: 'Open or create a workspace before creating new files.' });
      return;
    }
    this.addUntitledTab(newUntitledTab(newUntitledPath()));
  }

  /** Appends an untitled tab, new or brought back with its text, and activates it. */
  addUntitledTab(tab: OpenDocumentTab): void {
    const path = tab.file.path;
    this.commit({ tabs: [...this.state.tabs, tab] });
    // The new tab's editor takes the caret as soon as it mounts.
    this.commit({ groups: ensureGroup(this.state.groups, [path]), cursorRestore: this.view.cursorRequest(path, 0) });
    this.activate(path);
  }

  /** New Markdown from elsewhere than the tab's editor (a mode switch, an answer, a restored draft), which the editor takes in. */
  edit(path: string, text: string, provenance?: ProvenanceFields): void {
    this.applyEdit(path, text, provenance, true);
  }

  /** New Markdown typed in the tab's editor, which holds it already, with the replacements that made it when the editor tells them. */
  editorEdit(path: string, text: string, replacements?: readonly TextReplacement[]): void {
    this.applyEdit(path, text, undefined, false, replacements);
  }

  /** Brings the tab's AI provenance up to date with the edits typed in its source editor. */
  settleSourceEdits(path: string): void {
    this.sourceProvenance.settle(path);
  }

  private applyEdit(
    path: string,
    text: string,
    provenance: ProvenanceFields | undefined,
    fromOutside: boolean,
    replacements?: readonly TextReplacement[],
  ): void {
    // An editor of a tab closed meanwhile has nothing to report to.
    if (!findTab(this.state, path)) return;
    // Inserted answers follow edits made to the Markdown itself.
    if (provenance !== undefined) this.sourceProvenance.forget(path);
    else if (editorMode(this.state, path) === 'source') {
      if (replacements) this.sourceProvenance.follow(path, findTab(this.state, path)!, replacements);
      else {
        this.sourceProvenance.settle(path);
        const settled = findTab(this.state, path)!;
        const previous = this.state.activePath === path ? this.state.activeText : settled.draftContent;
        provenance = sourceEditProvenance(previous, text, settled);
      }
    }
    const tab = findTab(this.state, path)!;
    const status = editStatus(tab, text);
    if (status === 'unsaved' && this.state.saveIndicators[path] === 'success') this.saving.setIndicator(path, null);
    // The rendered editor writes its Markdown after a pause, and as it unmounts: an editor put away
    // by a tab switch then reports a document no longer shown, which must not be shown again.
    const shown = this.state.activePath === path || shownSplitPair(this.state)?.includes(path) === true;
    this.commit({
      tabs: this.updateTab(path, (current) => ({
        ...(fromOutside ? withContent(current, text) : { ...current, draftContent: text }),
        ...provenance,
        status,
      })),
      ...(shown ? { activePath: path, activeText: text, activeStatus: status } : {}),
    });
    clearTimeout(this.statusCheck);
    if (awaitsComparison(findTab(this.state, path)!))
      this.statusCheck = setTimeout(() => this.compareWithSaved(path), STATUS_CHECK_DELAY_MS);
  }

  /** A long text edited back to the saved text's length is compared once, when the edits pause. */
  private compareWithSaved(path: string): void {
    const tab = findTab(this.state, path);
    if (!tab || !awaitsComparison(tab) || tab.draftContent !== tab.savedContent) return;
    this.commit({
      tabs: this.updateTab(path, (current) => ({ ...current, status: 'saved' })),
      ...(this.state.activePath === path ? { activeStatus: 'saved' as const } : {}),
    });
  }

  /**
   * Unsaved text brought back onto its document, over the version it was written from: a save
   * then keeps a version another program wrote meanwhile beside the document, as for any tab.
   */
  restoreEdit(path: string, text: string, baseContentHash: string | undefined): void {
    if (baseContentHash !== undefined) {
      this.commit({ tabs: this.updateTab(path, (tab) => ({ ...tab, file: { ...tab.file, contentHash: baseContentHash } })) });
    }
    this.edit(path, text);
  }

  /**
   * An editor that writes its Markdown lazily holds a new edit: the tab shows it unsaved and the
   * auto-save delay starts again, before the text arrives through `edit`.
   */
  notePendingEdit(path: string): void {
    const tab = findTab(this.state, path);
    if (!tab) return;
    if (tab.status === 'unsaved') {
      this.saving.restartAutoSaveDelay();
      return;
    }
    if (this.state.saveIndicators[path] === 'success') this.saving.setIndicator(path, null);
    this.commit({
      tabs: this.updateTab(path, (current) => ({ ...current, status: 'unsaved' })),
      ...(this.state.activePath === path ? { activeStatus: 'unsaved' as const } : {}),
    });
  }

  // ---- closing --------------------------------------------------------------------------

  async closeTab(path: string): Promise<void> {
    // A save under way can still fail; its text is asked about then, not dropped with the tab.
    if (findTab(this.state, path)?.status === 'saving') await this.saving.whenSaveEnds(path);
    const tab = findTab(this.state, path);
    if (!tab) return;
    if (hasUnsavedWork(tab) && !this.env.confirm(`Discard unsaved changes to "${tab.file.name}" before closing?`)) return;
    const index = this.state.tabs.indexOf(tab);
    const tabs = this.state.tabs.filter((current) => current !== tab);
    this.saving.setIndicator(path, null);
    if (this.state.activePath !== path) {
      this.commit({ tabs });
      return;
    }
    const next = tabs[index] ?? tabs[index - 1] ?? tabs[0];
    // The document shown next is drawn as the active tab: its own group becomes the active one.
    this.commit({
      tabs,
      ...(next ? { groups: ensureGroup(this.state.groups, [next.file.path]), activeGroupKey: groupKey([next.file.path]) } : {}),
      activePath: next ? next.file.path : null,
      activeText: next ? next.draftContent : '',
      activeStatus: next ? next.status : 'saved',
    });
  }

  async closeActiveTab(): Promise<void> {
    if (this.state.activePath !== null) await this.closeTab(this.state.activePath);
  }

  closeAllTabs(): void {
    const { tabs } = this.state;
    if (tabs.length === 0) return;
    if (tabs.some(hasUnsavedWork) && !this.env.confirm('Close all tabs and discard all unsaved changes?')) return;
    this.clearAllTabs();
  }

  private clearAllTabs(): void {
    this.saving.forgetAllIndicators();
    this.commit({
      tabs: [],
      groups: [],
      activeGroupKey: null,
      activePath: null,
      activeText: '',
      activeStatus: 'saved',
      saveIndicators: {},
      splitView: false,
      splitPair: null,
      drag: null,
      dropTarget: null,
    });
  }

  // ---- outside changes ------------------------------------------------------------------

  async handleMarkdownFileChanged(event: MarkdownFileChangedEvent): Promise<void> {
    if (event.status === 'unavailable') {
      await this.detachIfUnreadable(event.path);
      return;
    }
    if (!event.file) return;
    const { path, file } = event;
    const tab = findTab(this.state, path);
    if (!tab || isUntitled(tab)) return;
    const content = file.content;
    // The text the tab holds, or the echo of what Mendrel itself last wrote or is writing (in the file's line breaks).
    if (content === tab.draftContent || content === tab.savedContent || this.saving.isBeingWritten(path, content)) return;
    if (file.contentHash !== undefined && file.contentHash === tab.file.contentHash) return;
    if (tab.status === 'unsaved' || tab.draftContent !== tab.savedContent) {
      this.env.toast({
        type: 'info',
        title: 'External Changes Detected',
        description: `${tab.file.name} changed on disk, but Mendrel kept your unsaved edits.`,
      });
      return;
    }
    const scroll = this.state.activePath === path ? this.view.captureScroll(path) : null;
    let provenance: ProvenanceFields;
    try {
      provenance = await loadProvenance(this.env.bridge.workspace, file);
    } catch {
      provenance = { provenanceMarkdownHash: tab.provenanceMarkdownHash, provenanceSnapshotJson: tab.provenanceSnapshotJson };
    }
    const current = findTab(this.state, path);
    if (!current || isUntitled(current) || current.draftContent !== tab.draftContent || current.status === 'unsaved') return;
    if (current.draftContent === content) return;
    this.commit({
      tabs: this.updateTab(path, () => tabFromRecord({ ...file, path }, provenance)),
      ...(this.state.activePath === path ? { activeText: content, activeStatus: 'saved' as const } : {}),
    });
    if (scroll !== null) this.view.restoreScroll(path, scroll);
    this.env.toast({ type: 'success', title: 'File Updated', description: `${file.name} was reloaded from disk.` });
  }

  /**
   * When the document can no longer be read (deleted, moved away or made unreadable by another
   * program, its database workspace removed elsewhere), its tab keeps the text as an untitled
   * document, saved through the save-location dialog, so that nothing writes to the old path
   * again. Answers the tab's new path, or null when the document is still there.
   */
  async detachIfUnreadable(path: string): Promise<string | null> {
    const tab = findTab(this.state, path);
    if (!tab || isUntitled(tab)) return null;
    try {
      // A program that replaces the file by deleting and writing it again has put it back by now.
      await this.env.bridge.workspace.readMarkdown(path);
      return null;
    } catch {
      // Gone or unreadable: the text lives on in the tab alone.
    }
    this.saving.takePendingEdits(path);
    const current = findTab(this.state, path);
    if (!current || isUntitled(current)) return null;
    const untitledPath = newUntitledPath();
    const active = this.state.activePath === path;
    // The new path mounts a fresh editor: the user typing there keeps the caret and the scroll.
    const mode = editorMode(this.state, path);
    const offset = active && this.view.editorHasFocus(path) ? this.view.cursorOffset(path, mode) : null;
    const scroll = active ? this.view.captureScroll(path) : null;
    this.commit({
      ...this.movePaths([{ oldPath: path, newPath: untitledPath }]),
      tabs: this.updateTab(path, (tab) => detachedTab(tab, untitledPath)),
      ...(active ? { activeStatus: 'unsaved' as const } : {}),
      ...(offset !== null ? { cursorRestore: this.view.cursorRequest(untitledPath, offset, mode) } : {}),
    });
    this.view.restoreScroll(untitledPath, scroll);
    this.env.toast({
      type: 'info',
      title: 'File Unavailable',
      description: `${current.file.name} is no longer available. Its text stays open as an untitled document: save it to keep it.`,
    });
    // The tree and the other tabs catch up with whatever removed it.
    const snapshot = await this.readSnapshot();
    if (snapshot) this.applySnapshot(snapshot);
    return untitledPath;
  }

  /** The active document and its Markdown for an export, pending rendered edits written back first. */
  activeDocumentForExport(): { path: string; name: string; markdown: string } | null {
    const tab = findTab(this.state, this.state.activePath);
    if (!tab) return null;
    const path = tab.file.path;
    let markdown = this.state.activeText;
    try {
      markdown = this.view.writeBackRenderedEdits(path);
    } catch (error) {
      console.info('[Mendrel Export]', 'Markdown flush failed', error);
    }
    return { path, name: tab.file.name, markdown };
  }

  /** The workspace as it is now, after a change made elsewhere. */
  async readSnapshot(): Promise<WorkspaceSnapshot | null> {
    try {
      return await this.env.bridge.workspace.get();
    } catch (error) {
      console.info('[Mendrel Workspace]', error);
      return null;
    }
  }
}
