import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DocumentDraft } from '../bridge';
import { DRAFT_DELAY_MS, DRAFT_MAX_WAIT_MS, DraftKeeper, draftDelay, restoreDrafts, type DraftsApi } from './drafts';
import { ROOT, fakeHash, harness, settle, type Harness } from './fakeBridge.test-support';
import { findTab } from './state';
import { isUntitled } from './tabs';

const A = `${ROOT}/a.md`;
const B = `${ROOT}/b.md`;

/** The native side's drafts, by path, with every call in order. */
function nativeDrafts(stored: DocumentDraft[] = []) {
  const drafts = new Map(stored.map((draft) => [draft.filePath, draft]));
  const calls: string[] = [];
  const api: DraftsApi = {
    keepDraft: async (filePath, name, content, baseContentHash) => {
      calls.push(`keep ${filePath}`);
      drafts.set(filePath, { filePath, name, content, ...(baseContentHash === undefined ? {} : { baseContentHash }) });
      return null;
    },
    dropDraft: async (filePath) => {
      calls.push(`drop ${filePath}`);
      drafts.delete(filePath);
      return null;
    },
    clearDrafts: async () => {
      calls.push('clear');
      drafts.clear();
      return null;
    },
    listDrafts: async () => [...drafts.values()],
  };
  return { drafts, calls, api };
}

function follow(h: Harness, keeper: DraftKeeper) {
  h.controller.subscribe(() => keeper.track(h.controller.getState().tabs));
}

/** Past the delay, with every write it started done. */
async function passDelay() {
  await vi.advanceTimersByTimeAsync(DRAFT_DELAY_MS);
  for (let round = 0; round < 5; round += 1) await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('keeping drafts', () => {
  it('keeps the text of edited and non-empty untitled tabs, and drops it once saved, reverted or closed', async () => {
    const h = harness({ 'a.md': 'A', 'b.md': 'B' });
    h.controller.keepSnapshot(h.fake.snapshot());
    const native = nativeDrafts();
    const keeper = new DraftKeeper(native.api, (error) => {
      throw error;
    });
    follow(h, keeper);
    keeper.resume();
    await h.controller.openDocument(A);
    await h.controller.openDocument(B);
    h.controller.newUntitledDocument();
    const untitled = h.controller.getState().activePath!;
    await passDelay();
    // Opened files and an empty untitled tab hold nothing storage lacks.
    expect(native.drafts.size).toBe(0);

    h.controller.edit(A, 'A1');
    h.controller.edit(A, 'A12');
    h.controller.edit(B, 'B1');
    await passDelay();
    expect([...native.drafts.values()].map((draft) => [draft.name, draft.content])).toEqual([
      ['a.md', 'A12'],
      ['b.md', 'B1'],
    ]);
    // Edits close together are sent once, with the last text.
    expect(native.calls).toEqual([`keep ${A}`, `keep ${B}`]);

    h.controller.edit(untitled, 'new text');
    h.controller.edit(B, 'B');
    h.controller.saving.setAutoSave(false);
    await h.controller.saving.saveActiveDocument();
    await passDelay();
    expect([...native.drafts.keys()]).toEqual([A, untitled]);

    h.controller.activate(A);
    await h.controller.saving.saveActiveDocument();
    h.confirmAnswer.value = true;
    h.controller.closeTab(untitled);
    await passDelay();
    expect(native.drafts.size).toBe(0);
  });

  it('waits to keep anything until resumed, and forgets every draft when discarded', async () => {
    const h = harness({ 'a.md': 'A' });
    h.controller.keepSnapshot(h.fake.snapshot());
    const native = nativeDrafts([{ filePath: '/elsewhere.md', name: 'elsewhere.md', content: 'left' }]);
    const keeper = new DraftKeeper(native.api, () => undefined);
    follow(h, keeper);
    await h.controller.openDocument(A);
    h.controller.edit(A, 'A1');
    await passDelay();
    expect(native.calls).toEqual([]);
    await keeper.flush();
    expect(native.calls).toEqual([]);

    await keeper.discardAll();
    h.controller.edit(A, 'A2');
    await passDelay();
    expect(native.calls).toEqual(['clear']);
    expect(native.drafts.size).toBe(0);
  });
});

describe('the delay between draft writes', () => {
  it('writes once the typing pauses, or after the longest wait when it never does', async () => {
    const h = harness({ 'a.md': 'A' });
    h.controller.keepSnapshot(h.fake.snapshot());
    const native = nativeDrafts();
    const keeper = new DraftKeeper(native.api, () => undefined);
    follow(h, keeper);
    await h.controller.openDocument(A);
    keeper.resume();
    await settle();
    let text = 'A';
    const type = async (keys: number) => {
      for (let key = 0; key < keys; key += 1) {
        text += 'a';
        h.controller.edit(A, text);
        await vi.advanceTimersByTimeAsync(DRAFT_DELAY_MS / 2);
      }
    };
    // Twenty keys a second for two seconds: the whole text is not sent while the keys come.
    await type(40);
    expect(native.calls).toEqual([]);
    await passDelay();
    expect(native.calls).toEqual([`keep ${A}`]);
    expect(native.drafts.get(A)?.content).toBe(text);

    await type((2 * DRAFT_MAX_WAIT_MS) / (DRAFT_DELAY_MS / 2));
    expect(native.calls).toEqual([`keep ${A}`, `keep ${A}`, `keep ${A}`]);
  });

  it.each([
    [[], DRAFT_DELAY_MS],
    [['short'], DRAFT_DELAY_MS],
    [['short', 'x'.repeat(5_000_000)], DRAFT_DELAY_MS + 500],
  ])('grows with the longest draft', (contents, delay) => {
    expect(draftDelay(contents.map((content) => ({ filePath: '/p', name: 'p', content })))).toBe(delay);
  });
});

describe('bringing drafts back', () => {
  it('puts each draft back as unsaved work and forgets the drafts it moved', async () => {
    const h = harness({ 'a.md': 'A', 'b.md': 'B' });
    const untitledPath = 'mendrel-unsaved://k1-abc';
    const native = nativeDrafts([
      { filePath: A, name: 'a.md', content: 'A typed', baseContentHash: fakeHash('A') },
      { filePath: `${ROOT}/gone.md`, name: 'gone.md', content: 'kept text', baseContentHash: fakeHash('gone') },
      { filePath: untitledPath, name: 'Untitled.md', content: 'fresh' },
    ]);
    const keeper = new DraftKeeper(native.api, () => undefined);
    follow(h, keeper);
    await h.controller.loadWorkspace();

    const names = await restoreDrafts(keeper, h.controller);
    expect(names).toEqual(['a.md', 'gone.md', 'Untitled.md']);
    const state = h.controller.getState();
    expect(findTab(state, A)).toMatchObject({ draftContent: 'A typed', savedContent: 'A', status: 'unsaved' });
    const gone = state.tabs.find((tab) => tab.file.name === 'gone.md')!;
    expect(isUntitled(gone)).toBe(true);
    expect(gone).toMatchObject({ draftContent: 'kept text', status: 'unsaved' });
    expect(findTab(state, untitledPath)).toMatchObject({ draftContent: 'fresh', isUntitled: true });
    expect(h.toasts).toEqual([]);

    await passDelay();
    // The vanished file's text now lives under its untitled tab's path.
    expect([...native.drafts.keys()].sort()).toEqual([A, gone.file.path, untitledPath].sort());
    expect(native.calls.filter((call) => call.startsWith('keep'))).toEqual([`keep ${gone.file.path}`]);
    expect(native.drafts.get(A)?.baseContentHash).toBe(fakeHash('A'));
  });

  it('saves a draft over a document changed since it was written with the other version kept beside it', async () => {
    const h = harness({ 'a.md': 'A changed by another program' });
    const native = nativeDrafts([{ filePath: A, name: 'a.md', content: 'A typed', baseContentHash: fakeHash('A') }]);
    const keeper = new DraftKeeper(native.api, () => undefined);
    await h.controller.loadWorkspace();
    await restoreDrafts(keeper, h.controller);

    expect(await h.controller.saving.saveActiveDocument()).toBe(true);
    await settle();
    expect(h.fake.files.get(A)).toBe('A typed');
    expect(h.fake.files.get(`${ROOT}/a (outside change).md`)).toBe('A changed by another program');
    expect(h.toasts.map((toast) => toast.title)).toContain('Both Versions Kept');
  });
});

describe('settling saves before the window closes', () => {
  it('runs a pending auto-save at once and waits for it', async () => {
    const h = harness({ 'a.md': 'A' });
    h.controller.keepSnapshot(h.fake.snapshot());
    await h.controller.openDocument(A);
    h.controller.edit(A, 'A typed');
    const settled = h.controller.saving.settleSaves();
    await settle();
    await settled;
    expect(h.fake.files.get(A)).toBe('A typed');
    expect(findTab(h.controller.getState(), A)?.status).toBe('saved');
  });

  it('leaves unsaved work alone with auto-save off', async () => {
    const h = harness({ 'a.md': 'A' });
    h.controller.keepSnapshot(h.fake.snapshot());
    h.controller.saving.setAutoSave(false);
    await h.controller.openDocument(A);
    h.controller.edit(A, 'A typed');
    await h.controller.saving.settleSaves();
    expect(h.fake.files.get(A)).toBe('A');
    expect(h.fake.callsOf('saveMarkdown')).toEqual([]);
  });
});
