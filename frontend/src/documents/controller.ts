import { buildAgentContext } from '../agent/agentContext';
import type { DocumentsEnv } from './env';
import {
  ensureGroup,
  groupKey,
  mergeGroups,
  moveGroup,
  normaliseGroup,
  reconcileGroups,
  replacePathInGroups,
  splitPartner,
  type DropIntent,
} from './groups';
import { loadProvenance, renderedProvenance, sourceEditProvenance, storeProvenance, type EditorProvenance } from './provenance';
import type { MarkdownFileChangedEvent, OutsideChangeCopy, WorkspaceSnapshot } from '../bridge/types';
import {
  INITIAL_DOCUMENTS_STATE,
  editorMode,
  findTab,
  pruneClosedPaths,
  renamePathState,
  type CursorRestoreRequest,
  type DocumentsState,
  type SaveLocationRequest,
} from './state';
import {
  detachedTab,
  editStatus,
  hasUnsavedWork,
  isUntitled,
  newUntitledPath,
  newUntitledTab,
  reconcileTabs,
  tabAfterSave,
  tabFromRecord,
  type OpenDocumentTab,
  type PathMove,
  type ProvenanceFields,
  type SaveIndicator,
  type TabStatus,
} from './tabs';
import { EditorHandles } from './editorHandles';
import type { EditorMode, RenderedEditorHandle, SourceEditorHandle } from '../editor/handles';
import { expandTopLevel, filesByPath, firstFile, folderList } from '../workspace-tree/tree';

export const AUTO_SAVE_DELAY_MS = 800;
export const SAVE_SUCCESS_DISPLAY_MS = 1200;
/** Documents longer than this (UTF-16 code units) open in the source editor. */
export const RENDERED_OPEN_LIMIT = 128 * 1024;

type Listener = () => void;

/**
 * Holds the open documents, their groups and the workspace snapshot, and runs every step that
 * reads, saves or reloads them. Steps that wait for a command read the state again when they
 * resume, so they work on the current tabs and not on those from when they began.
 */
export class DocumentsController {
  readonly handles = new EditorHandles();
  private state: DocumentsState = INITIAL_DOCUMENTS_STATE;
  private readonly listeners = new Set<Listener>();
  private readonly indicatorTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private autoSaveTimer: ReturnType<typeof setTimeout> | null = null;
  private autoSaveInputs: readonly unknown[] = [];
  /** Paths whose failed save was already reported: a failing auto-save tells once, not on every pause in typing. */
  private readonly reportedSaveFailures = new Set<string>();
  private watchedPaths = '';
  private cursorSequence = 0;

  constructor(private readonly env: DocumentsEnv) {}

  getState = (): DocumentsState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Subscribes to the native document events; the returned function ends them and the watches. */
  connect(): () => void {
    const { workspace } = this.env.bridge;
    this.sendWatchList([]);
    const stopChanged = workspace.onChanged((snapshot) => this.applySnapshot(snapshot));
    const stopFile = workspace.onMarkdownFileChanged((event) => void this.handleMarkdownFileChanged(event));
    return () => {
      stopChanged();
      stopFile();
      this.cancelAutoSave();
      this.sendWatchList([]);
    };
  }

  // ---- state plumbing -------------------------------------------------------------------

  private commit(patch: Partial<DocumentsState>): void {
    const previous = this.state;
    let next: DocumentsState = { ...previous, ...patch };
    if (next.tabs !== previous.tabs) {
      const openPaths = new Set(next.tabs.map((tab) => tab.file.path));
      next = { ...next, groups: reconcileGroups(next.groups, openPaths), ...pruneClosedPaths(next, openPaths) };
      for (const path of this.indicatorTimers.keys()) if (!openPaths.has(path)) this.cancelIndicatorTimer(path);
      for (const path of this.reportedSaveFailures) if (!openPaths.has(path)) this.reportedSaveFailures.delete(path);
      this.sendWatchList(next.tabs.filter((tab) => !isUntitled(tab)).map((tab) => tab.file.path));
    }
    this.state = next;
    this.evaluateAutoSave();
    for (const listener of this.listeners) listener();
  }

  private updateTab(path: string, update: (tab: OpenDocumentTab) => OpenDocumentTab): OpenDocumentTab[] {
    return this.state.tabs.map((tab) => (tab.file.path === path ? update(tab) : tab));
  }

  /** Sets a tab's status, and the active status when the tab is the active one. */
  private setTabStatus(path: string, status: TabStatus): void {
    this.commit({
      tabs: this.updateTab(path, (current) => ({ ...current, status })),
      ...(this.state.activePath === path ? { activeStatus: status } : {}),
    });
  }

  private sendWatchList(paths: string[]): void {
    const key = JSON.stringify(paths);
    if (key === this.watchedPaths) return;
    this.watchedPaths = key;
    this.env.bridge.workspace.watchMarkdownFiles(paths).catch((error: unknown) => {
      console.error('[Mendrel Watch List]', error);
    });
  }

  private nextFrame(callback: () => void): void {
    if (this.env.nextFrame) this.env.nextFrame(callback);
    else if (typeof requestAnimationFrame === 'function') requestAnimationFrame(callback);
    else setTimeout(callback, 0);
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
      this.cancelIndicatorTimer(move.oldPath);
    }
    return patch;
  }

  // ---- opening and editing --------------------------------------------------------------

  activate(path: string, groupPaths: readonly string[] = [path]): void {
    const tab = findTab(this.state, path);
    if (!tab) return;
    const group = normaliseGroup(groupPaths);
    const split: Partial<DocumentsState> =
      group.length === 2
        ? { splitView: true, splitPair: [group[0], group[1]] }
        : { splitView: false, splitPair: null, dropTarget: null };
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
        // Reading a long document into the rendered editor holds the page for seconds in this
        // web view: such a document opens in the source editor, and the mode switch remains.
        const long = file.content.length > RENDERED_OPEN_LIMIT;
        const modes = long ? { editorModes: { ...this.state.editorModes, [file.path]: 'source' as const } } : {};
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
    this.commit({ groups: ensureGroup(this.state.groups, [path]), cursorRestore: this.cursorRequest(path, 0) });
    this.activate(path);
  }

  /** New Markdown from an editor. */
  edit(path: string, text: string, provenance?: ProvenanceFields): void {
    const tab = findTab(this.state, path);
    // An editor of a tab closed meanwhile has nothing to report to.
    if (!tab) return;
    const status = editStatus(tab, text);
    if (status === 'unsaved' && this.state.saveIndicators[path] === 'success') this.setIndicator(path, null);
    // Inserted answers follow edits made to the Markdown itself.
    if (provenance === undefined && editorMode(this.state, path) === 'source') {
      const previous = this.state.activePath === path ? this.state.activeText : tab.draftContent;
      provenance = sourceEditProvenance(previous, text, tab);
    }
    this.commit({
      tabs: this.updateTab(path, (current) => ({ ...current, draftContent: text, ...provenance, status })),
      activePath: path,
      activeText: text,
      activeStatus: status,
    });
  }

  /**
   * An editor that writes its Markdown lazily holds a new edit: the tab shows it unsaved and the
   * auto-save delay starts again, before the text arrives through `edit`.
   */
  notePendingEdit(path: string): void {
    const tab = findTab(this.state, path);
    if (!tab) return;
    if (tab.status === 'unsaved') {
      this.autoSaveInputs = [];
      this.evaluateAutoSave();
      return;
    }
    if (this.state.saveIndicators[path] === 'success') this.setIndicator(path, null);
    this.commit({
      tabs: this.updateTab(path, (current) => ({ ...current, status: 'unsaved' })),
      ...(this.state.activePath === path ? { activeStatus: 'unsaved' as const } : {}),
    });
  }

  /** Takes in the Markdown of edits an editor has not handed over yet. */
  private takePendingEdits(path: string): void {
    if (editorMode(this.state, path) === 'rendered') this.handles.rendered(path)?.flushMarkdown();
  }

  // ---- saving ---------------------------------------------------------------------------

  private cancelIndicatorTimer(path: string): void {
    const timer = this.indicatorTimers.get(path);
    if (timer !== undefined) clearTimeout(timer);
    this.indicatorTimers.delete(path);
  }

  private setIndicator(path: string, value: SaveIndicator | null): void {
    this.cancelIndicatorTimer(path);
    const indicators = { ...this.state.saveIndicators };
    delete indicators[path];
    if (value === 'saving') indicators[path] = 'saving';
    if (value === 'success' && findTab(this.state, path)) {
      indicators[path] = 'success';
      this.indicatorTimers.set(
        path,
        setTimeout(() => {
          this.indicatorTimers.delete(path);
          if (this.state.saveIndicators[path] === 'success') this.setIndicator(path, null);
        }, SAVE_SUCCESS_DISPLAY_MS),
      );
    }
    this.commit({ saveIndicators: indicators });
  }

  setAutoSave(enabled: boolean): void {
    this.commit({ autoSave: enabled });
  }

  private cancelAutoSave(): void {
    if (this.autoSaveTimer !== null) clearTimeout(this.autoSaveTimer);
    this.autoSaveTimer = null;
  }

  /** Restarts the auto-save delay whenever the active document, its text, status or indicator changes. */
  private evaluateAutoSave(): void {
    const { activePath, autoSave, activeText, activeStatus, saveIndicators } = this.state;
    const indicator = activePath === null ? undefined : saveIndicators[activePath];
    const inputs = [activePath, autoSave, activeText, activeStatus, indicator];
    if (inputs.every((value, index) => value === this.autoSaveInputs[index])) return;
    this.autoSaveInputs = inputs;
    this.cancelAutoSave();
    if (autoSave && activeStatus === 'unsaved' && activePath !== null && indicator !== 'saving') {
      this.autoSaveTimer = setTimeout(() => {
        this.autoSaveTimer = null;
        void this.saveActiveDocument(false, true);
      }, AUTO_SAVE_DELAY_MS);
    }
  }

  private refreshVersionStatus(): void {
    this.env.bridge.versionManager
      .getStatus()
      .then((status) => this.env.onVersionStatus?.(status))
      .catch((error: unknown) => console.info('[Mendrel Version Status]', error));
  }

  /** Stores the provenance of a saved document; a failure is told apart from the save itself. */
  private async storeSavedProvenance(tab: OpenDocumentTab, text: string, editor: EditorProvenance | null): Promise<ProvenanceFields> {
    try {
      return await storeProvenance(this.env.bridge.workspace, tab.file, text, tab, editor);
    } catch {
      this.env.toast({
        type: 'info',
        title: 'Provenance Not Saved',
        description: `${tab.file.name} was saved, but its AI provenance could not be stored.`,
      });
      return { provenanceMarkdownHash: tab.provenanceMarkdownHash, provenanceSnapshotJson: tab.provenanceSnapshotJson };
    }
  }

  /** The AI marks the rendered editor of a document shows, located in `text`; null without that editor. */
  editorProvenance(path: string, text: string): EditorProvenance | null {
    const handle = this.handles.rendered(path);
    return handle ? { document: handle.getProvenanceSnapshot(), ranges: handle.getAiProvenanceRanges(text) } : null;
  }

  /**
   * Saves `text` over the tab's document, naming the version the tab last read or wrote, and
   * takes the answer into the tab. Only the save command's own failure is thrown.
   */
  private async writeDocument(tab: OpenDocumentTab, text: string): Promise<void> {
    const path = tab.file.path;
    const answer = await this.env.bridge.workspace.saveMarkdown(path, text, tab.file.contentHash);
    const { outsideChangeCopy, ...record } = answer;
    const file = { ...record, path };
    const provenance = await this.storeSavedProvenance({ ...(findTab(this.state, path) ?? tab), file }, text, this.editorProvenance(path, text));
    this.commit({ tabs: this.updateTab(path, (current) => tabAfterSave(current, file, text, provenance)) });
    this.reportedSaveFailures.delete(path);
    if (outsideChangeCopy) void this.reportOutsideChangeKept(file.name, outsideChangeCopy);
  }

  /** Another program had changed the document: its version was kept beside it, and the tree shows the copy. */
  private async reportOutsideChangeKept(name: string, copy: OutsideChangeCopy): Promise<void> {
    this.env.toast({
      type: 'info',
      title: 'Both Versions Kept',
      description: `${name} had changed on disk. Your text was saved, and the other version was kept as "${copy.name}".`,
    });
    const snapshot = await this.readSnapshot();
    if (snapshot) this.keepSnapshot(snapshot);
  }

  /** The workspace as it is now, after a change made elsewhere. */
  private async readSnapshot(): Promise<WorkspaceSnapshot | null> {
    try {
      return await this.env.bridge.workspace.get();
    } catch (error) {
      console.info('[Mendrel Workspace]', error);
      return null;
    }
  }

  async saveActiveDocument(askForLocation = true, automatic = false): Promise<boolean> {
    if (this.state.activePath !== null) this.takePendingEdits(this.state.activePath);
    const tab = findTab(this.state, this.state.activePath);
    if (!tab) {
      this.commit({ activeStatus: 'saved' });
      return true;
    }
    const path = tab.file.path;
    if (isUntitled(tab)) {
      if (askForLocation) this.openSaveLocation(path);
      return false;
    }
    if (this.state.saveIndicators[path] === 'saving') return false;
    this.cancelAutoSave();
    const text = this.state.activeText;
    this.setIndicator(path, 'saving');
    this.setTabStatus(path, 'saving');

    try {
      await this.writeDocument(tab, text);
    } catch {
      this.setIndicator(path, null);
      this.setTabStatus(path, 'failed');
      const untitledPath = await this.detachIfUnreadable(path);
      if (untitledPath !== null) {
        if (askForLocation) this.openSaveLocation(untitledPath);
        return false;
      }
      // Closed, or kept as untitled by the watcher, while the save was under way.
      if (!findTab(this.state, path)) return false;
      if (!automatic || !this.reportedSaveFailures.has(path)) {
        this.env.toast({ type: 'info', title: 'Save Failed', description: 'Mendrel could not save the current markdown file.' });
      }
      this.reportedSaveFailures.add(path);
      return false;
    }
    this.setIndicator(path, 'success');
    if (this.state.activePath === path) this.commit({ activeStatus: this.state.activeText === text ? 'saved' : 'unsaved' });
    this.refreshVersionStatus();
    return true;
  }

  /** Runs a pending auto-save at once and waits for every save in flight, as closing needs. */
  async settleSaves(): Promise<void> {
    for (;;) {
      await this.whenNoSaveRuns();
      if (this.autoSaveTimer === null) return;
      this.cancelAutoSave();
      await this.saveActiveDocument(false);
    }
  }

  private whenNoSaveRuns(): Promise<void> {
    return new Promise((resolve) => {
      const check = () => {
        if (this.state.savingAs || this.state.tabs.some((tab) => tab.status === 'saving')) return;
        stop();
        resolve();
      };
      const stop = this.subscribe(check);
      check();
    });
  }

  async saveAll(): Promise<void> {
    for (const tab of this.state.tabs) this.takePendingEdits(tab.file.path);
    const { tabs } = this.state;
    if (tabs.length === 0) return;
    const candidates = tabs.filter((tab) => !isUntitled(tab) && tab.status === 'unsaved').map((tab) => tab.file.path);
    if (candidates.length === 0) {
      if (tabs.some((tab) => isUntitled(tab) && tab.status === 'unsaved')) this.reportSaveLocationRequired();
      return;
    }
    await this.saveStoredTabs(candidates);
    this.refreshVersionStatus();
  }

  /**
   * Before the application restarts into an update: saves every stored document with text not
   * on disk, a failed one included, and answers whether nothing unsaved is left. An untitled
   * document with text, or a save that fails, stops the restart with the usual toast.
   */
  async saveEverything(): Promise<boolean> {
    await this.settleSaves();
    const candidates = this.state.tabs
      .filter((tab) => !isUntitled(tab) && (tab.status === 'unsaved' || tab.status === 'failed'))
      .map((tab) => tab.file.path);
    if (candidates.length > 0) {
      const saved = await this.saveStoredTabs(candidates);
      this.refreshVersionStatus();
      if (!saved) return false;
    }
    if (this.state.tabs.some((tab) => isUntitled(tab) && tab.draftContent !== '')) {
      this.reportSaveLocationRequired();
      return false;
    }
    return true;
  }

  private reportSaveLocationRequired(): void {
    this.env.toast({ type: 'info', title: 'Save Location Required', description: 'Untitled files need to be saved individually first.' });
  }

  /** Saves the stored tabs one after another, naming those that failed in a toast; answers whether all were saved. */
  private async saveStoredTabs(paths: string[]): Promise<boolean> {
    const { tabs } = this.state;
    const pending = new Set(paths);
    this.commit({
      tabs: tabs.map((tab) => (pending.has(tab.file.path) ? { ...tab, status: 'saving' } : tab)),
      // Keeps auto-save from starting a second save of the active document meanwhile.
      ...(this.state.activePath !== null && pending.has(this.state.activePath) ? { activeStatus: 'saving' as const } : {}),
    });

    const failed: string[] = [];
    for (const path of paths) {
      const tab = findTab(this.state, path);
      if (!tab) continue;
      try {
        await this.writeDocument(tab, tab.draftContent);
      } catch {
        if ((await this.detachIfUnreadable(path)) !== null) continue;
        failed.push(tab.file.name);
        this.commit({ tabs: this.updateTab(path, (current) => ({ ...current, status: 'failed' })) });
      }
    }

    const active = findTab(this.state, this.state.activePath);
    this.commit({ activeStatus: active ? active.status : 'saved' });
    if (failed.length > 0) {
      this.env.toast({ type: 'info', title: 'Save All Incomplete', description: `Mendrel could not save ${failed.join(', ')}.` });
    }
    return failed.length === 0;
  }

  // ---- save as --------------------------------------------------------------------------

  openSaveLocation(path: string): void {
    const tab = findTab(this.state, path);
    if (!tab) return;
    this.env.onSaveLocationOpen?.();
    const selectedFolderPath =
      this.state.saveLocation?.selectedFolderPath ?? folderList(this.state.snapshot.tree)[0]?.path ?? null;
    // The dialog takes the focus: a caret still to be put back into the editor would take it away.
    const cursorRestore = this.state.cursorRestore?.filePath === path ? null : this.state.cursorRestore;
    this.commit({ cursorRestore, saveLocation: { fileName: tab.file.name || 'Untitled.md', filePath: path, selectedFolderPath } });
  }

  updateSaveLocation(change: Partial<Omit<SaveLocationRequest, 'filePath'>>): void {
    if (this.state.saveLocation) this.commit({ saveLocation: { ...this.state.saveLocation, ...change } });
  }

  closeSaveLocation(): void {
    this.commit({ saveLocation: null });
  }

  async saveAs(): Promise<void> {
    const request = this.state.saveLocation;
    if (this.state.savingAs || !request) return;
    const name = request.fileName.trim();
    const folder = request.selectedFolderPath;
    if (!name || !folder) return;
    this.takePendingEdits(request.filePath);
    const tab = findTab(this.state, request.filePath);
    if (!tab) {
      this.closeSaveLocation();
      return;
    }
    const oldPath = tab.file.path;
    const text = this.state.activePath === oldPath ? this.state.activeText : tab.draftContent;
    const sourceContext = buildAgentContext(tab.file, this.state.snapshot);
    const editorProvenance = this.editorProvenance(oldPath, text);

    this.commit({ savingAs: true });
    this.setIndicator(oldPath, 'saving');
    this.setTabStatus(oldPath, 'saving');
    try {
      let answer;
      try {
        answer = await this.env.bridge.workspace.saveMarkdownAs(folder, name, text);
      } catch {
        this.setIndicator(oldPath, null);
        this.setTabStatus(oldPath, 'failed');
        this.env.toast({ type: 'info', title: 'Save Failed', description: 'Choose a workspace folder and a valid markdown file name.' });
        return;
      }
      const { file, snapshot } = answer;
      const provenance = await this.storeSavedProvenance({ ...tab, file }, text, editorProvenance);
      try {
        await this.env.bridge.agent.inheritSessions(sourceContext, buildAgentContext(file, snapshot));
      } catch {
        this.env.toast({
          type: 'info',
          title: 'Agent History Not Moved',
          description: 'The file was saved, but its temporary Agent session could not be inherited.',
        });
      }
      this.keepSnapshot(snapshot);
      this.replaceSavedAsTab(oldPath, file, text, provenance);
      this.closeSaveLocation();
      this.env.toast({ type: 'success', title: 'File Saved', description: file.relativePath });
      this.refreshVersionStatus();
    } finally {
      this.commit({ savingAs: false });
    }
  }

  private replaceSavedAsTab(oldPath: string, file: OpenDocumentTab['file'], text: string, provenance: ProvenanceFields): void {
    const current = findTab(this.state, oldPath);
    this.setIndicator(oldPath, null);
    if (!current) return;
    const newPath = file.path;
    const wasActive = this.state.activePath === oldPath;
    const inPair = this.state.splitView && this.state.splitPair?.includes(oldPath) === true;
    // Text typed while the dialog was saving stays, as an unsaved edit.
    const status = current.draftContent === text ? 'saved' : 'unsaved';
    const renamed = renamePathState(this.state, oldPath, newPath);
    this.commit({
      ...renamed,
      groups: ensureGroup(replacePathInGroups(this.state.groups, oldPath, newPath), [newPath]),
      tabs: this.state.tabs.map((tab) =>
        tab.file.path === oldPath
          ? { file, draftContent: current.draftContent, savedContent: text, status, isUntitled: false, ...provenance }
          : tab,
      ),
    });
    if (wasActive || renamed.activePath === newPath) {
      const pair = this.state.splitPair;
      this.activate(newPath, inPair && pair ? pair : [newPath]);
    }
  }

  // ---- closing --------------------------------------------------------------------------

  closeTab(path: string): void {
    const tab = findTab(this.state, path);
    if (!tab) return;
    if (hasUnsavedWork(tab) && !this.env.confirm(`Discard unsaved changes to "${tab.file.name}" before closing?`)) return;
    const index = this.state.tabs.indexOf(tab);
    const tabs = this.state.tabs.filter((current) => current !== tab);
    this.setIndicator(path, null);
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

  closeActiveTab(): void {
    if (this.state.activePath !== null) this.closeTab(this.state.activePath);
  }

  closeAllTabs(): void {
    const { tabs } = this.state;
    if (tabs.length === 0) return;
    if (tabs.some(hasUnsavedWork) && !this.env.confirm('Close all tabs and discard all unsaved changes?')) return;
    this.clearAllTabs();
  }

  private clearAllTabs(): void {
    for (const path of [...this.indicatorTimers.keys()]) this.cancelIndicatorTimer(path);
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
    // The text the tab holds, or the echo of what Mendrel itself last wrote.
    if (content === tab.draftContent || content === tab.savedContent) return;
    if (tab.status === 'unsaved' || tab.draftContent !== tab.savedContent) {
      this.env.toast({
        type: 'info',
        title: 'External Changes Detected',
        description: `${tab.file.name} changed on disk, but Mendrel kept your unsaved edits.`,
      });
      return;
    }
    const scroll = this.state.activePath === path ? this.captureScroll(path) : null;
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
    if (scroll !== null) this.restoreScroll(path, scroll);
    this.env.toast({ type: 'success', title: 'File Updated', description: `${file.name} was reloaded from disk.` });
  }

  /**
   * When the document can no longer be read (deleted, moved away or made unreadable by another
   * program, its database workspace removed elsewhere), its tab keeps the text as an untitled
   * document, saved through the save-location dialog, so that nothing writes to the old path
   * again. Answers the tab's new path, or null when the document is still there.
   */
  private async detachIfUnreadable(path: string): Promise<string | null> {
    const tab = findTab(this.state, path);
    if (!tab || isUntitled(tab)) return null;
    try {
      // A program that replaces the file by deleting and writing it again has put it back by now.
      await this.env.bridge.workspace.readMarkdown(path);
      return null;
    } catch {
      // Gone or unreadable: the text lives on in the tab alone.
    }
    const current = findTab(this.state, path);
    if (!current || isUntitled(current)) return null;
    const untitledPath = newUntitledPath();
    const active = this.state.activePath === path;
    // The new path mounts a fresh editor: the user typing there keeps the caret and the scroll.
    const mode = editorMode(this.state, path);
    const offset = active && editorHasFocus(path) ? this.cursorOffset(path, mode) : null;
    const scroll = active ? this.captureScroll(path) : null;
    this.commit({
      ...this.movePaths([{ oldPath: path, newPath: untitledPath }]),
      tabs: this.updateTab(path, (tab) => detachedTab(tab, untitledPath)),
      ...(active ? { activeStatus: 'unsaved' as const } : {}),
      ...(offset !== null
        ? { cursorRestore: { filePath: untitledPath, mode, offset, sequence: (this.cursorSequence += 1) } }
        : {}),
    });
    this.restoreScroll(untitledPath, scroll);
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

  // ---- groups and split view --------------------------------------------------------------

  toggleSplitView(): void {
    if (this.state.splitView) {
      this.endSplitView();
      return;
    }
    const { activePath, tabs } = this.state;
    const partner = splitPartner(
      tabs.map((tab) => tab.file.path),
      activePath,
    );
    if (activePath === null || partner === null) return;
    this.commit({ groups: ensureGroup(this.state.groups, [activePath, partner]), splitShare: 50 });
    this.activate(activePath, [activePath, partner]);
  }

  endSplitView(): void {
    this.commit({ splitView: false, splitPair: null, dropTarget: null, splitShare: 50 });
  }

  setSplitShare(share: number): void {
    this.commit({ splitShare: share });
  }

  startTabDrag(tabIndex: number, groupIndex: number): void {
    this.commit({ drag: { tabIndex, groupIndex }, dropTarget: null });
  }

  setDropTarget(groupIndex: number | null, intent: DropIntent = 'insert-right'): void {
    const current = this.state.dropTarget;
    if (groupIndex === null) {
      if (current !== null) this.commit({ dropTarget: null });
      return;
    }
    if (current?.groupIndex === groupIndex && current.intent === intent) return;
    this.commit({ dropTarget: { groupIndex, intent } });
  }

  /** Drops the dragged group on the group at `groupIndex`, or after the last group when it is the count. */
  dropOn(groupIndex: number, intent: DropIntent): void {
    const drag = this.state.drag;
    this.endTabDrag();
    if (!drag) return;
    if (intent === 'merge') {
      const draggedPath = this.state.tabs[drag.tabIndex]?.file.path ?? null;
      const merged = mergeGroups(this.state.groups, drag.groupIndex, groupIndex, draggedPath);
      if (!merged) return;
      if (merged.created) this.commit({ groups: merged.groups, splitView: true, splitPair: merged.pair, splitShare: 50 });
      this.activate(merged.activatePath, merged.pair);
      return;
    }
    const to = intent === 'insert-right' ? groupIndex + 1 : groupIndex;
    this.commit({ groups: moveGroup(this.state.groups, drag.groupIndex, to) });
  }

  endTabDrag(): void {
    if (this.state.drag !== null || this.state.dropTarget !== null) this.commit({ drag: null, dropTarget: null });
  }

  // ---- editors ------------------------------------------------------------------------------

  /** Shows a document in the rendered editor (the active one as the mode switch does). */
  showRendered(path: string): void {
    if (editorMode(this.state, path) === 'rendered') return;
    if (this.state.activePath === path) this.toggleEditorMode();
    else this.commit({ editorModes: { ...this.state.editorModes, [path]: 'rendered' } });
  }

  toggleEditorMode(): void {
    const path = this.state.activePath;
    if (path === null) return;
    const current = editorMode(this.state, path);
    const mode: EditorMode = current === 'rendered' ? 'source' : 'rendered';
    if (current === 'rendered') this.flushRenderedEdits(path);
    let offset: number | null = null;
    try {
      offset = this.cursorOffset(path, current);
    } catch (error) {
      console.info('[Mendrel Source Toggle]', 'Cursor restore failed', error);
    }
    let scroll: number | null = null;
    try {
      scroll = this.captureScroll(path);
    } catch (error) {
      console.info('[Mendrel Source Toggle]', 'Scroll capture failed', error);
    }
    const cursorRestore = offset === null ? this.state.cursorRestore : this.cursorRequest(path, offset, mode);
    this.commit({ cursorRestore, editorModes: { ...this.state.editorModes, [path]: mode } });
    if (scroll !== null) this.restoreScroll(path, scroll);
  }

  /** The rendered editor's Markdown and its AI provenance written back to the tab when it holds edits; the Markdown it stands for now. */
  private writeBackRenderedEdits(path: string): string {
    const activeText = this.state.activeText;
    const handle = this.handles.rendered(path);
    if (!handle?.hasRenderedEdits()) return activeText;
    const markdown = handle.getMarkdownContent();
    // A blank editor over a text that is not blank is an editor that failed, not an edit.
    if (markdown.trim() === '' && activeText.trim() !== '') return activeText;
    const tab = findTab(this.state, path);
    const editor = { document: handle.getProvenanceSnapshot(), ranges: handle.getAiProvenanceRanges(markdown) };
    if (tab) this.edit(path, markdown, renderedProvenance(markdown, tab, editor));
    return markdown;
  }

  private flushRenderedEdits(path: string): void {
    try {
      this.writeBackRenderedEdits(path);
    } catch (error) {
      console.info('[Mendrel Source Toggle]', 'Markdown flush failed', error);
    }
  }

  /** The active document and its Markdown for an export, pending rendered edits written back first. */
  activeDocumentForExport(): { path: string; name: string; markdown: string } | null {
    const tab = findTab(this.state, this.state.activePath);
    if (!tab) return null;
    const path = tab.file.path;
    let markdown = this.state.activeText;
    try {
      markdown = this.writeBackRenderedEdits(path);
    } catch (error) {
      console.info('[Mendrel Export]', 'Markdown flush failed', error);
    }
    return { path, name: tab.file.name, markdown };
  }

  /** A request that the editor of the document in `mode` puts the caret at `offset` and takes the focus. */
  private cursorRequest(path: string, offset: number, mode = editorMode(this.state, path)): CursorRestoreRequest {
    return { filePath: path, mode, offset, sequence: (this.cursorSequence += 1) };
  }

  completeCursorRestore(sequence: number): void {
    if (this.state.cursorRestore?.sequence === sequence) this.commit({ cursorRestore: null });
  }

  cursorOffset(path: string, mode = editorMode(this.state, path)): number | null {
    const rendered = mode === 'rendered' ? this.handles.rendered(path) : undefined;
    if (rendered) return rendered.getCursorMarkdownOffset();
    return this.handles.source(path)?.getCursorOffset() ?? null;
  }

  focusEditor(path: string, mode = editorMode(this.state, path), offset: number | null = null): void {
    this.nextFrame(() =>
      this.nextFrame(() => {
        const rendered = mode === 'rendered' ? this.handles.rendered(path) : undefined;
        const source = this.handles.source(path);
        if (rendered) rendered.focus();
        else if (offset !== null) source?.focusAtOffset(offset);
        else source?.focus();
      }),
    );
  }

  /** Moves the document's editor to a Markdown offset, scrolled to the top of the view, with the caret there. */
  revealOffset(path: string, offset: number): void {
    const rendered = editorMode(this.state, path) === 'rendered' ? this.handles.rendered(path) : undefined;
    if (rendered) rendered.focusAtMarkdownOffset(offset);
    else this.handles.source(path)?.focusAtOffset(offset, 'top');
  }

  undo(): boolean {
    return this.activeHandle()?.undo() ?? false;
  }

  redo(): boolean {
    return this.activeHandle()?.redo() ?? false;
  }

  private activeHandle() {
    const path = this.state.activePath;
    return path === null ? undefined : this.editorHandle(path);
  }

  /** The handle of the editor showing the document in a mode; the source editor stands in for a missing rendered one. */
  editorHandle(path: string, mode = editorMode(this.state, path)): RenderedEditorHandle | SourceEditorHandle | undefined {
    const rendered = mode === 'rendered' ? this.handles.rendered(path) : undefined;
    return rendered ?? this.handles.source(path);
  }

  /** The scroll offset of the pane or area around the document's editor. */
  captureScroll(path: string): number | null {
    return scrollContainerOf(path)?.scrollTop ?? null;
  }

  restoreScroll(path: string, value: number | null): void {
    if (value === null) return;
    this.nextFrame(() =>
      this.nextFrame(() => {
        const container = scrollContainerOf(path);
        if (container) container.scrollTop = value;
      }),
    );
  }
}

function editorHasFocus(path: string): boolean {
  if (typeof document === 'undefined') return false;
  for (const element of document.querySelectorAll<HTMLElement>('[data-file-path]')) {
    if (element.dataset.filePath === path && element.contains(document.activeElement)) return true;
  }
  return false;
}

function scrollContainerOf(path: string): HTMLElement | null {
  if (typeof document === 'undefined') return null;
  for (const element of document.querySelectorAll<HTMLElement>('[data-file-path]')) {
    if (element.dataset.filePath === path) return element.closest<HTMLElement>('.editor-pane-scroll, .editor-scroll-area');
  }
  return null;
}
