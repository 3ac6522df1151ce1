// Drafts: the text of every tab that storage does not hold yet, kept by the native side while
// the user types, so that a crash of the page or the end of the process loses none of it. The
// next page brings the drafts back into tabs; a save, a discard or a close that the user
// confirmed forgets them.
import type { DocumentDraft, MendrelBridge } from '../bridge';
import { filesByPath } from '../workspace-tree/tree';
import { findTab, type DocumentsState } from './state';
import { isUntitled, isUntitledPath, newUntitledPath, newUntitledTab, type OpenDocumentTab } from './tabs';

export type DraftsApi = Pick<MendrelBridge['workspace'], 'keepDraft' | 'dropDraft' | 'clearDrafts' | 'listDrafts'>;

/** A draft is written once the edits pause this long. */
export const DRAFT_DELAY_MS = 100;
/** Large documents wait for a longer pause, which keeps typing in them smooth. */
const DRAFT_DELAY_PER_MB_MS = 100;
/**
 * Typing that never pauses still has its draft written this long after its first unwritten
 * edit. A write sends the whole text to the native side, which at megabytes holds the page
 * and the window's input for a long while: written as the user types, keys queued behind it.
 */
export const DRAFT_MAX_WAIT_MS = 10_000;

export function draftDelay(drafts: Iterable<DocumentDraft>): number {
  let longest = 0;
  for (const draft of drafts) longest = Math.max(longest, draft.content.length);
  return DRAFT_DELAY_MS + Math.floor((longest / 1_000_000) * DRAFT_DELAY_PER_MB_MS);
}

/**
 * The tab's text that is in no storage: an edited document's (its status tells, without
 * comparing long texts again), or a non-empty untitled one's.
 */
export function draftOf(tab: OpenDocumentTab): DocumentDraft | null {
  const untitled = isUntitled(tab);
  const unstored = untitled ? tab.draftContent !== '' : tab.status !== 'saved';
  if (!unstored) return null;
  const draft = { filePath: tab.file.path, name: tab.file.name, content: tab.draftContent };
  const base = untitled ? undefined : tab.file.contentHash;
  return base === undefined ? draft : { ...draft, baseContentHash: base };
}

function isDraft(value: unknown): value is DocumentDraft {
  const draft = value as DocumentDraft;
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof draft.filePath === 'string' &&
    typeof draft.name === 'string' &&
    typeof draft.content === 'string' &&
    (draft.baseContentHash === undefined || typeof draft.baseContentHash === 'string')
  );
}

/**
 * Keeps the native side's drafts in step with the tabs. Writes go one after another, each
 * sending only what changed; the keeper starts paused until the stored drafts are back in tabs.
 */
export class DraftKeeper {
  /** What the native side holds, by path. */
  private readonly kept = new Map<string, DocumentDraft>();
  private wanted = new Map<string, DocumentDraft>();
  private lastTabs: readonly OpenDocumentTab[] | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** When the oldest edit not yet written came, while a write waits for a pause. */
  private waitingSince: number | null = null;
  private writing: Promise<void> = Promise.resolve();
  private paused = true;

  constructor(
    private readonly api: DraftsApi,
    private readonly onError: (error: unknown) => void,
  ) {}

  /** Follows the tabs; cheap when they did not change. */
  track(tabs: readonly OpenDocumentTab[]): void {
    if (tabs === this.lastTabs) return;
    this.lastTabs = tabs;
    const wanted = new Map<string, DocumentDraft>();
    for (const tab of tabs) {
      const draft = draftOf(tab);
      if (draft) wanted.set(draft.filePath, draft);
    }
    this.wanted = wanted;
    if (this.paused) return;
    // Each edit puts the write off until a pause, up to the longest wait.
    const now = Date.now();
    this.waitingSince ??= now;
    const delay = Math.min(draftDelay(wanted.values()), this.waitingSince + DRAFT_MAX_WAIT_MS - now);
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.flush(), Math.max(0, delay));
  }

  /** Sends what changed; resolves once the native side holds it. */
  flush(): Promise<void> {
    this.cancelTimer();
    this.writing = this.writing.then(() => this.write(this.wanted));
    return this.writing;
  }

  /** The drafts an earlier page or process left, counted as kept. */
  async takeStored(): Promise<DocumentDraft[]> {
    const listed = await this.api.listDrafts();
    const drafts = Array.isArray(listed) ? listed.filter(isDraft) : [];
    for (const draft of drafts) this.kept.set(draft.filePath, draft);
    return drafts;
  }

  /** Starts (again) to keep the drafts of the tabs. */
  resume(): void {
    this.paused = false;
    void this.flush();
  }

  /** Forgets every draft and stops keeping them: the user closes without the unsaved work. */
  async discardAll(): Promise<void> {
    this.paused = true;
    this.cancelTimer();
    await this.writing;
    this.kept.clear();
    await this.api.clearDrafts();
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.waitingSince = null;
  }

  private async write(wanted: ReadonlyMap<string, DocumentDraft>): Promise<void> {
    if (this.paused) return;
    const attempt = async (step: () => Promise<unknown>) => {
      try {
        await step();
      } catch (error) {
        this.onError(error);
      }
    };
    for (const draft of wanted.values()) {
      if (isKept(this.kept.get(draft.filePath), draft)) continue;
      await attempt(async () => {
        await this.api.keepDraft(draft.filePath, draft.name, draft.content, draft.baseContentHash);
        this.kept.set(draft.filePath, draft);
      });
    }
    for (const path of [...this.kept.keys()]) {
      if (wanted.has(path)) continue;
      await attempt(async () => {
        await this.api.dropDraft(path);
        this.kept.delete(path);
      });
    }
  }
}

const isKept = (kept: DocumentDraft | undefined, draft: DocumentDraft) =>
  kept?.content === draft.content && kept.baseContentHash === draft.baseContentHash;

/** What bringing drafts back needs of the documents. */
export interface DraftRestoreTarget {
  getState(): DocumentsState;
  openDocument(path: string): Promise<boolean>;
  addUntitledTab(tab: OpenDocumentTab): void;
  restoreEdit(path: string, text: string, baseContentHash: string | undefined): void;
}

/**
 * Brings the stored drafts back as unsaved edits: onto their document when it is still in the
 * workspace, otherwise into an untitled tab of the same name. Answers the names brought back.
 */
export async function restoreDrafts(keeper: DraftKeeper, target: DraftRestoreTarget): Promise<string[]> {
  const drafts = await keeper.takeStored();
  try {
    for (const draft of drafts) {
      const path = draft.filePath;
      const inWorkspace = !isUntitledPath(path) && filesByPath(target.getState().snapshot.tree).has(path);
      if (inWorkspace && (await target.openDocument(path))) {
        target.restoreEdit(path, draft.content, draft.baseContentHash);
      } else if (!findTab(target.getState(), path)) {
        const untitledPath = isUntitledPath(path) ? path : newUntitledPath();
        target.addUntitledTab(newUntitledTab(untitledPath, draft.name, draft.content));
      }
    }
  } finally {
    keeper.resume();
  }
  return drafts.map((draft) => draft.name);
}
