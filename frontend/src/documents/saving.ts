// Saving: the save button, auto-save, save all, the save before a restart and save-as all put a
// tab's text into storage through `write`, the one path to the native save commands.
import { buildAgentContext } from '../agent/agentContext';
import {
  embeddedImageDataUrl,
  imageTargets,
  isBlobSource,
  isEmbeddedImageSource,
  replaceImageTargets,
  storeEmbeddedImage,
} from '../editor/rendered/embeddedImages';
import type { AgentRuntimeContext, DocumentRecord, OutsideChangeCopy, WorkspaceSnapshot } from '../bridge/types';
import { folderHolding, folderList } from '../workspace-tree/tree';
import type { DocumentsCore } from './core';
import { ensureGroup, replacePathInGroups } from './groups';
import { lineBreakOf, withLineBreaks } from './lineBreaks';
import { storeProvenance, type EditorProvenance } from './provenance';
import { editorMode, findTab, renamePathState, updateTab, type SaveLocationRequest } from './state';
import {
  isUntitled,
  tabAfterSave,
  withContent,
  type OpenDocumentTab,
  type ProvenanceFields,
  type SaveIndicator,
  type TabStatus,
} from './tabs';

export const AUTO_SAVE_DELAY_MS = 800;
export const SAVE_SUCCESS_DISPLAY_MS = 1200;

/** What saving needs of the rest of the documents. */
export interface SavingHost extends DocumentsCore {
  keepSnapshot(snapshot: WorkspaceSnapshot): void;
  /** The workspace as it is now, or null when it cannot be read. */
  readSnapshot(): Promise<WorkspaceSnapshot | null>;
  /** Keeps the text of a document that can no longer be read as an untitled one; answers its new path, or null. */
  detachIfUnreadable(path: string): Promise<string | null>;
  /** Brings the tab's AI provenance up to date with the edits typed in its source editor. */
  settleSourceEdits(path: string): void;
}

/** What a save stored: the record, and the text written. */
interface SavedText {
  file: DocumentRecord;
  text: string;
}

/** Where save-as puts a document. */
interface NewFile {
  folder: string;
  name: string;
}

export class Saving {
  private readonly indicatorTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private autoSaveTimer: ReturnType<typeof setTimeout> | null = null;
  private autoSaveInputs: readonly unknown[] = [];
  /** Paths whose failed save was already reported: a failing auto-save tells once, not on every pause in typing. */
  private readonly reportedSaveFailures = new Set<string>();
  /** The text of each save under way, as sent: the watcher may tell of its write before its answer comes. */
  private readonly textsBeingWritten = new Map<string, string>();

  constructor(private readonly host: SavingHost) {}

  private get state() {
    return this.host.getState();
  }

  /** Drops the timers and reports of tabs that are no longer open. */
  forgetClosed(openPaths: ReadonlySet<string>): void {
    for (const path of this.indicatorTimers.keys()) if (!openPaths.has(path)) this.cancelIndicatorTimer(path);
    for (const path of this.reportedSaveFailures) if (!openPaths.has(path)) this.reportedSaveFailures.delete(path);
  }

  forgetAllIndicators(): void {
    for (const path of [...this.indicatorTimers.keys()]) this.cancelIndicatorTimer(path);
  }

  cancelIndicatorTimer(path: string): void {
    const timer = this.indicatorTimers.get(path);
    if (timer !== undefined) clearTimeout(timer);
    this.indicatorTimers.delete(path);
  }

  setIndicator(path: string, value: SaveIndicator | null): void {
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
    this.host.commit({ saveIndicators: indicators });
  }

  /** Sets a tab's status, and the active status when the tab is the active one. */
  private setTabStatus(path: string, status: TabStatus): void {
    this.host.commit({
      tabs: updateTab(this.state, path, (current) => ({ ...current, status })),
      ...(this.state.activePath === path ? { activeStatus: status } : {}),
    });
  }

  // ---- auto-save ------------------------------------------------------------------------

  setAutoSave(enabled: boolean): void {
    this.host.commit({ autoSave: enabled });
  }

  cancelAutoSave(): void {
    if (this.autoSaveTimer !== null) clearTimeout(this.autoSaveTimer);
    this.autoSaveTimer = null;
  }

  /** Starts the auto-save delay again although nothing it watches changed: an editor holds a new edit. */
  restartAutoSaveDelay(): void {
    this.autoSaveInputs = [];
    this.evaluateAutoSave();
  }

  /** Restarts the auto-save delay whenever the active document, its text, status or indicator changes. */
  evaluateAutoSave(): void {
    const { activePath, autoSave, activeTextVersion, activeStatus, saveIndicators } = this.state;
    const indicator = activePath === null ? undefined : saveIndicators[activePath];
    const inputs = [activePath, autoSave, activeTextVersion, activeStatus, indicator];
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

  // ---- the one path to storage --------------------------------------------------------------

  /** Takes in the Markdown of edits an editor has not handed over yet, and the AI provenance of those it has. */
  takePendingEdits(path: string): void {
    if (editorMode(this.state, path) === 'rendered') this.host.handles.rendered(path)?.flushMarkdown();
    else this.host.settleSourceEdits(path);
  }

  /** Takes in every open document's pending edits, before its path or its text is acted on. */
  takeAllPendingEdits(): void {
    for (const tab of this.state.tabs) this.takePendingEdits(tab.file.path);
  }

  /** The AI marks the rendered editor of a document shows, located in `text`; null without that editor. */
  private editorProvenance(path: string, text: string): EditorProvenance | null {
    const handle = this.host.handles.rendered(path);
    return handle ? { document: handle.getProvenanceSnapshot(), ranges: handle.getAiProvenanceRanges(text) } : null;
  }

  /** Stores the provenance of a saved document; a failure is told apart from the save itself. */
  private async storeSavedProvenance(tab: OpenDocumentTab, text: string, editor: EditorProvenance | null): Promise<ProvenanceFields> {
    try {
      return await storeProvenance(this.host.env.bridge.workspace, tab.file, text, tab, editor);
    } catch {
      this.host.env.toast({
        type: 'info',
        title: 'Provenance Not Saved',
        description: `${tab.file.name} was saved, but its AI provenance could not be stored.`,
      });
      return { provenanceMarkdownHash: tab.provenanceMarkdownHash, provenanceSnapshotJson: tab.provenanceSnapshotJson };
    }
  }

  /**
   * The text with the images only the page holds (`wanted` of them) stored beside the document
   * at `path` and linked by their relative paths; one that cannot be stored stays in the text
   * as a data URL, since a blob URL on disk would lead nowhere. A text without such images is
   * answered at once, which keeps a save from waiting for nothing.
   */
  private storeHeldImages(path: string, text: string, wanted: (src: string) => boolean): string | Promise<string> {
    const sources = imageTargets(text, wanted);
    if (sources.size === 0) return text;
    const notify = (title: string, description: string) => this.host.env.toast({ type: 'info', title, description });
    return replaceImageTargets(text, sources, async (src) => {
      const asset = await storeEmbeddedImage(this.host.env.bridge.workspace, path, src, notify);
      if (asset) return asset.assetPath;
      return isBlobSource(src) ? embeddedImageDataUrl(src).catch(() => null) : null;
    });
  }

  /** Text a save rewrote becomes the tab's own, unless the user typed on meanwhile. */
  private adoptSavedText(path: string, sent: string, saved: string): void {
    if (sent === saved) return;
    const shown = this.state.activePath === path && this.state.activeText === sent;
    this.host.commit({
      tabs: updateTab(this.state, path, (tab) => (tab.draftContent === sent ? withContent(tab, saved) : tab)),
      ...(shown ? { activeText: saved } : {}),
    });
  }

  /**
   * Puts `text` into storage for the tab: over its document, naming the version the tab last
   * read or wrote, or as a new file, which the tab then shows. The answer is taken into the tab.
   * Answers the stored record and the text stored, with the page's images made files; only the
   * save command's own failure is thrown.
   */
  private async write(tab: OpenDocumentTab, text: string, newFile: NewFile | null = null): Promise<SavedText> {
    const { workspace } = this.host.env.bridge;
    const path = tab.file.path;
    const lineBreak = lineBreakOf(tab.file.content);
    if (newFile) {
      const sourceContext = buildAgentContext(tab.file, this.state.snapshot);
      // A file's place is known once the document is: the first write holds the images
      // themselves, the second links the files made of them.
      const held = await replaceImageTargets(text, imageTargets(text, isBlobSource), (src) => embeddedImageDataUrl(src).catch(() => null));
      const { file: created, snapshot } = await workspace.saveMarkdownAs(newFile.folder, newFile.name, withLineBreaks(held, lineBreak));
      let file = created;
      let stored = held;
      const linked = await this.storeHeldImages(file.path, held, isEmbeddedImageSource);
      if (linked !== held) {
        try {
          const { outsideChangeCopy: _none, ...record } = await workspace.saveMarkdown(
            file.path,
            withLineBreaks(linked, lineBreak),
            file.contentHash,
          );
          file = { ...file, ...record, path: file.path };
          stored = linked;
        } catch {
          // The document holds its images as data URLs: nothing is lost.
        }
      }
      this.adoptSavedText(path, text, stored);
      const provenance = await this.storeSavedProvenance({ ...tab, file }, stored, this.editorProvenance(path, stored));
      await this.inheritAgentSessions(sourceContext, buildAgentContext(file, snapshot));
      this.host.keepSnapshot(snapshot);
      this.replaceSavedAsTab(path, file, stored, provenance);
      return { file, text: stored };
    }
    const pending = this.storeHeldImages(path, text, isBlobSource);
    const stored = typeof pending === 'string' ? pending : await pending;
    const sent = withLineBreaks(stored, lineBreak);
    this.textsBeingWritten.set(path, sent);
    try {
      const { outsideChangeCopy, ...record } = await workspace.saveMarkdown(path, sent, tab.file.contentHash);
      const file = { ...record, path };
      this.adoptSavedText(path, text, stored);
      const provenance = await this.storeSavedProvenance(
        { ...(findTab(this.state, path) ?? tab), file },
        stored,
        this.editorProvenance(path, stored),
      );
      this.host.commit({ tabs: updateTab(this.state, path, (current) => tabAfterSave(current, file, stored, provenance)) });
      this.reportedSaveFailures.delete(path);
      if (outsideChangeCopy) void this.reportOutsideChangeKept(file.name, outsideChangeCopy);
      return { file, text: stored };
    } finally {
      if (this.textsBeingWritten.get(path) === sent) this.textsBeingWritten.delete(path);
    }
  }

  /** Whether `content` is the text a save under way is writing to `path`. */
  isBeingWritten(path: string, content: string): boolean {
    return this.textsBeingWritten.get(path) === content;
  }

  private async inheritAgentSessions(source: AgentRuntimeContext, target: AgentRuntimeContext): Promise<void> {
    try {
      await this.host.env.bridge.agent.inheritSessions(source, target);
    } catch {
      this.host.env.toast({
        type: 'info',
        title: 'Agent History Not Moved',
        description: 'The file was saved, but its temporary Agent session could not be inherited.',
      });
    }
  }

  /** Another program had changed the document: its version was kept beside it, and the tree shows the copy. */
  private async reportOutsideChangeKept(name: string, copy: OutsideChangeCopy): Promise<void> {
    this.host.env.toast({
      type: 'info',
      title: 'Both Versions Kept',
      description: `${name} had changed on disk. Your text was saved, and the other version was kept as "${copy.name}".`,
    });
    const snapshot = await this.host.readSnapshot();
    if (snapshot) this.host.keepSnapshot(snapshot);
  }

  /** Runs `write` for one tab with the save button's indicator; answers the stored record, or null when the save failed. */
  private async writeShown(tab: OpenDocumentTab, text: string, newFile: NewFile | null = null): Promise<SavedText | null> {
    const path = tab.file.path;
    this.setIndicator(path, 'saving');
    this.setTabStatus(path, 'saving');
    try {
      return await this.write(tab, text, newFile);
    } catch {
      this.setIndicator(path, null);
      this.setTabStatus(path, 'failed');
      return null;
    }
  }

  private refreshVersionStatus(): void {
    const { env } = this.host;
    env.bridge.versionManager
      .getStatus()
      .then((status) => env.onVersionStatus?.(status))
      .catch((error: unknown) => console.info('[Mendrel Version Status]', error));
  }

  // ---- save, save all, save before restart --------------------------------------------------

  async saveActiveDocument(askForLocation = true, automatic = false): Promise<boolean> {
    if (this.state.activePath !== null) this.takePendingEdits(this.state.activePath);
    const tab = findTab(this.state, this.state.activePath);
    if (!tab) {
      this.host.commit({ activeStatus: 'saved' });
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

    const saved = await this.writeShown(tab, text);
    if (saved === null) {
      const untitledPath = await this.host.detachIfUnreadable(path);
      if (untitledPath !== null) {
        if (askForLocation) this.openSaveLocation(untitledPath);
        return false;
      }
      // Closed, or kept as untitled by the watcher, while the save was under way.
      if (!findTab(this.state, path)) return false;
      if (!automatic || !this.reportedSaveFailures.has(path)) {
        this.host.env.toast({ type: 'info', title: 'Save Failed', description: 'Mendrel could not save the current markdown file.' });
      }
      this.reportedSaveFailures.add(path);
      return false;
    }
    this.setIndicator(path, 'success');
    if (this.state.activePath === path) this.host.commit({ activeStatus: this.state.activeText === saved.text ? 'saved' : 'unsaved' });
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
    return this.whenState(() => !this.state.savingAs && !this.state.tabs.some((tab) => tab.status === 'saving'));
  }

  /** Resolves once the save of `path` under way, if any, has ended or its tab has gone. */
  whenSaveEnds(path: string): Promise<void> {
    return this.whenState(() => findTab(this.state, path)?.status !== 'saving');
  }

  private whenState(holds: () => boolean): Promise<void> {
    return new Promise((resolve) => {
      const check = () => {
        if (!holds()) return;
        stop();
        resolve();
      };
      const stop = this.host.subscribe(check);
      check();
    });
  }

  async saveAll(): Promise<void> {
    this.takeAllPendingEdits();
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
    this.takeAllPendingEdits();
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
    this.host.env.toast({
      type: 'info',
      title: 'Save Location Required',
      description: 'Untitled files need to be saved individually first.',
    });
  }

  /** Saves the stored tabs one after another, naming those that failed in a toast; answers whether all were saved. */
  private async saveStoredTabs(paths: string[]): Promise<boolean> {
    const pending = new Set(paths);
    this.host.commit({
      tabs: this.state.tabs.map((tab) => (pending.has(tab.file.path) ? { ...tab, status: 'saving' } : tab)),
      // Keeps auto-save from starting a second save of the active document meanwhile.
      ...(this.state.activePath !== null && pending.has(this.state.activePath) ? { activeStatus: 'saving' as const } : {}),
    });

    const failed: string[] = [];
    for (const path of paths) {
      const tab = findTab(this.state, path);
      if (!tab) continue;
      try {
        await this.write(tab, tab.draftContent);
      } catch {
        if ((await this.host.detachIfUnreadable(path)) !== null) continue;
        failed.push(tab.file.name);
        this.host.commit({ tabs: updateTab(this.state, path, (current) => ({ ...current, status: 'failed' })) });
      }
    }

    const active = findTab(this.state, this.state.activePath);
    this.host.commit({ activeStatus: active ? active.status : 'saved' });
    if (failed.length > 0) {
      this.host.env.toast({ type: 'info', title: 'Save All Incomplete', description: `Mendrel could not save ${failed.join(', ')}.` });
    }
    return failed.length === 0;
  }

  // ---- save as --------------------------------------------------------------------------

  openSaveLocation(path: string): void {
    const tab = findTab(this.state, path);
    if (!tab) return;
    this.host.env.onSaveLocationOpen?.();
    const { tree } = this.state.snapshot;
    const former = tab.formerLocation && folderHolding(tree, tab.formerLocation.workspaceFolderId, tab.formerLocation.relativePath);
    const selectedFolderPath = this.state.saveLocation?.selectedFolderPath ?? former?.path ?? folderList(tree)[0]?.path ?? null;
    // The dialog takes the focus: a caret still to be put back into the editor would take it away.
    const cursorRestore = this.state.cursorRestore?.filePath === path ? null : this.state.cursorRestore;
    this.host.commit({ cursorRestore, saveLocation: { fileName: tab.file.name || 'Untitled.md', filePath: path, selectedFolderPath } });
  }

  updateSaveLocation(change: Partial<Omit<SaveLocationRequest, 'filePath'>>): void {
    if (this.state.saveLocation) this.host.commit({ saveLocation: { ...this.state.saveLocation, ...change } });
  }

  closeSaveLocation(): void {
    this.host.commit({ saveLocation: null });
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
    const text = this.state.activePath === tab.file.path ? this.state.activeText : tab.draftContent;

    this.host.commit({ savingAs: true });
    try {
      const saved = await this.writeShown(tab, text, { folder, name });
      if (saved === null) {
        this.host.env.toast({
          type: 'info',
          title: 'Save Failed',
          description: 'Choose a workspace folder and a valid markdown file name.',
        });
        return;
      }
      this.closeSaveLocation();
      this.host.env.toast({ type: 'success', title: 'File Saved', description: saved.file.relativePath });
      this.refreshVersionStatus();
    } finally {
      this.host.commit({ savingAs: false });
    }
  }

  private replaceSavedAsTab(oldPath: string, file: DocumentRecord, text: string, provenance: ProvenanceFields): void {
    const current = findTab(this.state, oldPath);
    this.setIndicator(oldPath, null);
    if (!current) return;
    const newPath = file.path;
    const wasActive = this.state.activePath === oldPath;
    const inPair = this.state.splitView && this.state.splitPair?.includes(oldPath) === true;
    // Text typed while the dialog was saving stays, as an unsaved edit.
    const status = current.draftContent === text ? 'saved' : 'unsaved';
    const renamed = renamePathState(this.state, oldPath, newPath);
    this.host.commit({
      ...renamed,
      groups: ensureGroup(replacePathInGroups(this.state.groups, oldPath, newPath), [newPath]),
      tabs: this.state.tabs.map((tab) =>
        tab.file.path === oldPath
          ? {
              file,
              draftContent: current.draftContent,
              contentVersion: current.contentVersion,
              savedContent: text,
              status,
              isUntitled: false,
              ...provenance,
            }
          : tab,
      ),
    });
    if (wasActive || renamed.activePath === newPath) {
      const pair = this.state.splitPair;
      this.host.activate(newPath, inPair && pair ? pair : [newPath]);
    }
  }
}
