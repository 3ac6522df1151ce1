import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RENDERED_SIZE_LIMIT, STATUS_CHECK_DELAY_MS } from './controller';
import { ROOT, fakeHash, harness, settle, type Harness } from './fakeBridge.test-support';
import { groupKey } from './groups';
import { editorMode, findTab, shownSplitPair } from './state';
import { LONG_TEXT, isUntitled } from './tabs';
import type { RenderedEditorHandle } from '../editor/handles';
import { provenanceHash, type ProvenanceRange } from '../agent/provenanceRanges';
import { buildProvenanceSnapshot, parseProvenanceSnapshot } from '../agent/provenanceSnapshot';
import { sourceEditProvenance } from './provenance';
import { SETTLE_DELAY_MS } from './sourceProvenance';

const A = `${ROOT}/a.md`;
const B = `${ROOT}/b.md`;
const C = `${ROOT}/notes/c.md`;

async function opened(files: Record<string, string>, ...paths: string[]): Promise<Harness> {
  const h = harness(files);
  h.controller.keepSnapshot(h.fake.snapshot());
  for (const path of paths) await h.controller.openDocument(path);
  return h;
}

function tab(h: Harness, path: string) {
  return findTab(h.controller.getState(), path);
}

/** A rendered editor of `path` without AI marks, which hands its Markdown over through `flushMarkdown`. */
function registerRenderedEditor(h: Harness, path: string, flushMarkdown: () => void) {
  const handle = { flushMarkdown, getProvenanceSnapshot: () => null, getAiProvenanceRanges: () => [] };
  h.controller.handles.registerRendered(path, handle as unknown as RenderedEditorHandle);
}

/** An AI answer's range over `rawMarkdown` at `start`. */
function aiRange(start: number, rawMarkdown: string): ProvenanceRange {
  const answer = { id: 'range-1', provenanceId: 'ai-1', sourceMessageId: 'message-1', createdAt: 5 };
  return { start, end: start + rawMarkdown.length, rawMarkdown, rawMarkdownHash: provenanceHash(rawMarkdown), ...answer };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('opening documents', () => {
  it('loads the workspace and opens its first file', async () => {
    const h = harness({ 'b.md': 'B', 'a.md': 'A', 'notes/c.md': 'C' });
    await h.controller.loadWorkspace();
    const state = h.controller.getState();
    // Folders come first in the tree, so the first file is inside notes/.
    expect(state.activePath).toBe(C);
    expect(state.activeText).toBe('C');
    expect(state.workspaceLoading).toBe(false);
    expect(state.openFolders[`folder:${ROOT}`]).toBe(true);
    expect(h.fake.watched).toEqual([C]);
  });

  it('opens documents in the rendered editor, a megabyte too, and one past the size limit in the source editor', async () => {
    const LONG = `${ROOT}/long.md`;
    const h = await opened({ 'a.md': 'A', 'b.md': 'x'.repeat(1024 * 1024), 'long.md': 'x'.repeat(RENDERED_SIZE_LIMIT + 1) }, A, B, LONG);
    expect(editorMode(h.controller.getState(), A)).toBe('rendered');
    expect(editorMode(h.controller.getState(), B)).toBe('rendered');
    expect(editorMode(h.controller.getState(), LONG)).toBe('source');
  });

  it('activates an open document instead of reading it again', async () => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B' }, A, B);
    await h.controller.openDocument(A);
    expect(h.fake.callsOf('readMarkdown')).toEqual([[A], [B]]);
    expect(h.controller.getState().activePath).toBe(A);
    expect(h.controller.getState().groups).toEqual([[A], [B]]);
  });

  it.each([['readMarkdown'], ['readProvenance']] as const)('shows "File Not Loaded" when %s fails', async (failing) => {
    const h = harness({ 'a.md': 'A' });
    h.fake.failing[failing] = 'boom';
    expect(await h.controller.openDocument(A)).toBe(false);
    expect(h.controller.getState().tabs).toEqual([]);
    expect(h.toasts).toEqual([
      { type: 'info', title: 'File Not Loaded', description: 'Only markdown files inside the current workspace can be opened.' },
    ]);
  });

  it('refuses a new untitled document without a workspace folder', () => {
    const h = harness();
    h.controller.newUntitledDocument();
    expect(h.controller.getState().tabs).toEqual([]);
    expect(h.toasts[0].title).toBe('No workspace');
  });
});

describe('editing and saving', () => {
  it('returns to saved when an edit is undone by hand', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    h.controller.edit(A, 'Ax');
    expect(h.controller.getState().activeStatus).toBe('unsaved');
    h.controller.edit(A, 'A');
    expect(tab(h, A)?.status).toBe('saved');
    vi.advanceTimersByTime(2000);
    expect(h.fake.callsOf('saveMarkdown')).toEqual([]);
  });

  it('returns to saved when a long text is edited back, once the keys pause, and saves a long text of the same length', async () => {
    const long = 'x'.repeat(LONG_TEXT + 1);
    const h = await opened({ 'a.md': long }, A);
    const changed = `y${long.slice(1)}`;
    h.controller.editorEdit(A, changed);
    h.controller.editorEdit(A, long);
    vi.advanceTimersByTime(STATUS_CHECK_DELAY_MS);
    expect(h.controller.getState().activeStatus).toBe('saved');
    vi.advanceTimersByTime(2000);
    await settle();
    expect(h.fake.callsOf('saveMarkdown')).toEqual([]);
    h.controller.editorEdit(A, changed);
    vi.advanceTimersByTime(800);
    await settle();
    expect(h.fake.files.get(A)).toBe(changed);
  });

  it('shows the document an edit comes from only while it is shown: a split pane, not a tab switched away from', async () => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B' }, A, B);
    // The rendered editor of A writes its last edit as it unmounts, after the switch to B.
    h.controller.edit(A, 'A typed');
    expect(h.controller.getState()).toMatchObject({ activePath: B, activeText: 'B', activeStatus: 'saved', activeGroupKey: groupKey([B]) });
    expect(tab(h, A)).toMatchObject({ draftContent: 'A typed', status: 'unsaved' });

    h.controller.split.toggle();
    h.controller.edit(A, 'A typed again');
    expect(h.controller.getState()).toMatchObject({ activePath: A, activeText: 'A typed again', activeStatus: 'unsaved' });
  });

  it('auto-saves 800 ms after the last edit, and again after an edit made during the save', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    h.controller.edit(A, 'A1');
    vi.advanceTimersByTime(500);
    h.controller.edit(A, 'A12');
    vi.advanceTimersByTime(799);
    expect(h.fake.callsOf('saveMarkdown')).toEqual([]);
    vi.advanceTimersByTime(1);
    // Each save names the version it replaces: first the one read, then the one it wrote.
    expect(h.fake.callsOf('saveMarkdown')).toEqual([[A, 'A12', fakeHash('A')]]);
    h.controller.edit(A, 'A123');
    await settle();
    expect(tab(h, A)).toMatchObject({ savedContent: 'A12', status: 'unsaved' });
    expect(h.controller.getState().saveIndicators[A]).toBe('success');
    vi.advanceTimersByTime(800);
    await settle();
    expect(h.fake.callsOf('saveMarkdown')).toEqual([
      [A, 'A12', fakeHash('A')],
      [A, 'A123', fakeHash('A12')],
    ]);
    expect(h.fake.files.get(A)).toBe('A123');
    expect(h.controller.getState().activeStatus).toBe('saved');
    vi.advanceTimersByTime(1200);
    expect(h.controller.getState().saveIndicators[A]).toBeUndefined();
  });

  it('auto-saves the last key typed in the editor; the editor is given the text again only when it is set elsewhere', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    const version = () => tab(h, A)?.contentVersion;
    const versions = new Set([version()]);
    // Keys of the same length as the one before still restart the delay, and the last one is saved.
    for (const text of ['A1', 'A2', 'A3']) {
      h.controller.editorEdit(A, text);
      vi.advanceTimersByTime(799);
    }
    expect(h.fake.callsOf('saveMarkdown')).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(h.fake.callsOf('saveMarkdown')).toEqual([[A, 'A3', fakeHash('A')]]);
    await settle();
    expect(version()).toBe([...versions][0]);
    // An inserted answer or a restored draft, then a reload of the clean tab from disk.
    h.controller.edit(A, 'answer');
    versions.add(version());
    vi.advanceTimersByTime(800);
    await settle();
    h.fake.files.set(A, 'outside');
    h.fake.emitFileChanged(A);
    await settle();
    versions.add(version());
    expect(versions.size).toBe(3);
  });

  it('takes the Markdown an editor writes lazily before saving, auto-saving 800 ms after its last edit', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    let markdown = 'A';
    const flushMarkdown = vi.fn(() => h.controller.edit(A, markdown));
    registerRenderedEditor(h, A, flushMarkdown);
    markdown = 'A1';
    h.controller.notePendingEdit(A);
    expect(h.controller.getState().activeStatus).toBe('unsaved');
    vi.advanceTimersByTime(500);
    markdown = 'A12';
    h.controller.notePendingEdit(A);
    vi.advanceTimersByTime(799);
    expect(flushMarkdown).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(flushMarkdown).toHaveBeenCalledTimes(1);
    expect(h.fake.callsOf('saveMarkdown')).toEqual([[A, 'A12', fakeHash('A')]]);
    await settle();
    expect(tab(h, A)).toMatchObject({ savedContent: 'A12', status: 'saved' });
  });

  it('does not auto-save with auto-save off, nor an untitled document', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    h.controller.saving.setAutoSave(false);
    h.controller.edit(A, 'A1');
    h.controller.saving.setAutoSave(true);
    h.controller.saving.setAutoSave(false);
    h.controller.newUntitledDocument();
    h.controller.saving.setAutoSave(true);
    const untitled = h.controller.getState().activePath!;
    h.controller.edit(untitled, 'draft');
    vi.advanceTimersByTime(5000);
    expect(h.fake.callsOf('saveMarkdown')).toEqual([]);
    expect(h.fake.callsOf('saveMarkdownAs')).toEqual([]);
  });

  it.each([
    ['keeps carriage returns in a file written with them', '# A\r\n\r\nold\r\n', '# A\r\n\r\nnew\r\n'],
    ['writes line feeds alone in a file without them', '# A\n\nold\n', '# A\n\nnew\n'],
  ])('%s; the echo of the save is no outside change', async (_what, stored, written) => {
    const h = await opened({ 'a.md': stored }, A);
    // The editors hand their text over with line feeds.
    h.controller.edit(A, '# A\n\nnew\n');
    expect(await h.controller.saving.saveActiveDocument()).toBe(true);
    expect(h.fake.files.get(A)).toBe(written);
    h.fake.emitFileChanged(A);
    await settle();
    expect(tab(h, A)).toMatchObject({ draftContent: '# A\n\nnew\n', status: 'saved' });
    expect(h.toasts).toEqual([]);
  });

  it('keeps the text and marks the tab failed when the save fails', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    h.fake.failing.saveMarkdown = 'disk full';
    h.controller.edit(A, 'typed');
    expect(await h.controller.saving.saveActiveDocument()).toBe(false);
    expect(tab(h, A)).toMatchObject({ draftContent: 'typed', status: 'failed' });
    expect(h.controller.getState().activeStatus).toBe('failed');
    expect(h.toasts).toEqual([{ type: 'info', title: 'Save Failed', description: 'Mendrel could not save the current markdown file.' }]);
    // A failed tab waits for the next edit before auto-saving again.
    vi.advanceTimersByTime(5000);
    expect(h.fake.callsOf('saveMarkdown')).toHaveLength(1);
  });

  it('reports a failing auto-save once, a failing save by hand always, and again after a success', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    const failures = () => h.toasts.filter((toast) => toast.title === 'Save Failed').length;
    const typeAndPause = async (text: string) => {
      h.controller.edit(A, text);
      vi.advanceTimersByTime(800);
      await settle();
    };
    h.fake.failing.saveMarkdown = 'No space left on device (os error 28)';
    for (const text of ['a', 'ab', 'abc']) await typeAndPause(text);
    expect(h.fake.callsOf('saveMarkdown')).toHaveLength(3);
    expect(failures()).toBe(1);
    expect(tab(h, A)?.status).toBe('failed');
    await h.controller.saving.saveActiveDocument();
    expect(failures()).toBe(2);
    delete h.fake.failing.saveMarkdown;
    await typeAndPause('abcd');
    expect(tab(h, A)?.status).toBe('saved');
    h.fake.failing.saveMarkdown = 'No space left on device (os error 28)';
    await typeAndPause('abcde');
    expect(failures()).toBe(3);
  });

  it('reports a provenance failure after a successful save on its own, the document saved', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    h.fake.failing.deleteProvenance = 'no table';
    h.controller.edit(A, 'typed');
    expect(await h.controller.saving.saveActiveDocument()).toBe(true);
    expect(h.fake.files.get(A)).toBe('typed');
    expect(tab(h, A)?.status).toBe('saved');
    expect(h.toasts.map((toast) => toast.title)).toEqual(['Provenance Not Saved']);
  });

  it('keeps a save going when the version status cannot be read', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    h.fake.failing.getStatus = 'offline';
    h.controller.edit(A, 'typed');
    expect(await h.controller.saving.saveActiveDocument()).toBe(true);
    await settle();
    expect(h.toasts).toEqual([]);
  });

  it('runs one save at a time for a path', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    h.controller.edit(A, 'typed');
    const first = h.controller.saving.saveActiveDocument();
    expect(await h.controller.saving.saveActiveDocument()).toBe(false);
    expect(await first).toBe(true);
  });

  it('opens the save-location dialog for an untitled document, the first folder selected', async () => {
    const h = await opened({ 'notes/c.md': 'C' });
    h.controller.newUntitledDocument();
    const path = h.controller.getState().activePath!;
    // Its editor takes the caret when it mounts.
    expect(h.controller.getState().cursorRestore).toMatchObject({ filePath: path, offset: 0 });
    expect(await h.controller.saving.saveActiveDocument()).toBe(false);
    expect(h.controller.getState().saveLocation).toEqual({ fileName: 'Untitled.md', filePath: path, selectedFolderPath: ROOT });
  });
});

describe('save all', () => {
  it.each<[string, (h: Harness) => void, string[], string[]]>([
    [
      'asks for a location when only untitled documents are unsaved',
      (h) => h.controller.newUntitledDocument(),
      [],
      ['Save Location Required'],
    ],
    [
      'saves a stored document silently beside an untitled one',
      (h) => {
        h.controller.edit(A, 'A2');
        h.controller.newUntitledDocument();
      },
      [A],
      [],
    ],
    [
      'reports the documents it could not save',
      (h) => {
        h.controller.edit(A, 'A2');
        h.controller.edit(B, 'B2');
        h.fake.failing.saveMarkdown = 'read-only';
      },
      [A, B],
      ['Save All Incomplete'],
    ],
  ])('%s', async (_, arrange, saved, toasts) => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B' }, A, B);
    h.controller.saving.setAutoSave(false);
    arrange(h);
    await h.controller.saving.saveAll();
    expect(h.fake.callsOf('saveMarkdown').map(([path]) => path)).toEqual(saved);
    expect(h.toasts.map((toast) => toast.title)).toEqual(toasts);
  });

  it('marks each failed tab failed and names them in its toast', async () => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B' }, A, B);
    h.controller.edit(A, 'A2');
    h.controller.edit(B, 'B2');
    h.fake.failing.saveMarkdown = 'read-only';
    await h.controller.saving.saveAll();
    expect([tab(h, A)?.status, tab(h, B)?.status]).toEqual(['failed', 'failed']);
    expect(h.controller.getState().activeStatus).toBe('failed');
    expect(h.toasts[0].description).toBe('Mendrel could not save a.md, b.md.');
  });
});

describe('saving everything before a restart', () => {
  it.each<[string, (h: Harness) => void, string[], boolean, string[]]>([
    ['has nothing to do without unsaved text', () => undefined, [], true, []],
    [
      'saves the edited documents, a failed one included, and an empty untitled one is no obstacle',
      (h) => {
        h.controller.edit(A, 'A2');
        h.controller.edit(B, 'B2');
        h.controller.newUntitledDocument();
      },
      [A, B],
      true,
      [],
    ],
    [
      'stops at an untitled document with text, after saving the others',
      (h) => {
        h.controller.edit(A, 'A2');
        h.controller.newUntitledDocument();
        h.controller.edit(h.controller.getState().activePath ?? '', 'draft');
      },
      [A],
      false,
      ['Save Location Required'],
    ],
    [
      'stops when a save fails',
      (h) => {
        h.controller.edit(A, 'A2');
        h.fake.failing.saveMarkdown = 'read-only';
      },
      [A],
      false,
      ['Save All Incomplete'],
    ],
  ])('%s', async (_, arrange, saved, answer, toasts) => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B' }, A, B);
    h.controller.saving.setAutoSave(false);
    arrange(h);
    expect(await h.controller.saving.saveEverything()).toBe(answer);
    expect(h.fake.callsOf('saveMarkdown').map(([path]) => path)).toEqual(saved);
    expect(h.toasts.map((toast) => toast.title)).toEqual(toasts);
  });

  it('takes the edits a rendered editor still holds before saving', async () => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B' }, A, B);
    registerRenderedEditor(h, A, () => h.controller.edit(A, 'A typed'));
    expect(await h.controller.saving.saveEverything()).toBe(true);
    expect(h.fake.files.get(A)).toBe('A typed');
    expect(tab(h, A)?.status).toBe('saved');
  });

  it('saves a tab whose earlier save failed, and the pending auto-save first', async () => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B' }, A, B);
    h.controller.edit(A, 'A2');
    h.fake.failing.saveMarkdown = 'read-only';
    await h.controller.saving.saveAll();
    expect(tab(h, A)?.status).toBe('failed');
    delete h.fake.failing.saveMarkdown;
    h.controller.edit(B, 'B2');
    expect(await h.controller.saving.saveEverything()).toBe(true);
    expect([tab(h, A)?.status, tab(h, B)?.status]).toEqual(['saved', 'saved']);
    expect(h.fake.files.get(A)).toBe('A2');
    expect(h.fake.files.get(B)).toBe('B2');
  });
});

describe('save as', () => {
  it('moves an untitled document to its new path, keeping its group and mode', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    h.controller.newUntitledDocument();
    const untitled = h.controller.getState().activePath!;
    h.controller.edit(untitled, 'draft');
    h.controller.view.toggleEditorMode();
    h.controller.saving.openSaveLocation(untitled);
    h.controller.saving.updateSaveLocation({ fileName: '  plan  ' });
    await h.controller.saving.saveAs();
    const path = `${ROOT}/plan.md`;
    const state = h.controller.getState();
    expect(state.activePath).toBe(path);
    expect(state.groups).toEqual([[A], [path]]);
    expect(state.editorModes).toEqual({ [path]: 'source' });
    expect(state.saveLocation).toBeNull();
    expect(tab(h, path)).toMatchObject({ draftContent: 'draft', savedContent: 'draft', status: 'saved', isUntitled: false });
    expect(h.fake.callsOf('inheritSessions')[0]).toEqual([
      { workspaceType: 'none', brainstormSessionKey: untitled },
      { workspaceType: 'filesystem', workspaceRootPath: ROOT, currentFilePath: path },
    ]);
    expect(h.toasts).toEqual([{ type: 'success', title: 'File Saved', description: 'plan.md' }]);
    expect(h.fake.watched).toEqual([A, path]);
  });

  it('keeps the dialog open and the text when save-as fails', async () => {
    const h = await opened({ 'a.md': 'A' });
    h.controller.newUntitledDocument();
    const untitled = h.controller.getState().activePath!;
    h.controller.edit(untitled, 'draft');
    h.controller.saving.openSaveLocation(untitled);
    h.fake.failing.saveMarkdownAs = 'Only markdown files can be saved.';
    await h.controller.saving.saveAs();
    expect(h.controller.getState().saveLocation?.filePath).toBe(untitled);
    expect(tab(h, untitled)).toMatchObject({ draftContent: 'draft', status: 'failed' });
    expect(h.toasts[0]).toMatchObject({ title: 'Save Failed', description: 'Choose a workspace folder and a valid markdown file name.' });
  });
});

describe('images only the page holds', () => {
  const PIXEL = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
  const blobImage = () => URL.createObjectURL(new Blob([Uint8Array.from(atob(PIXEL), (c) => c.charCodeAt(0))], { type: 'image/png' }));

  it.each<[string, (h: Harness, text: string) => Promise<string>, (blob: string) => string, RegExp]>([
    [
      'a save stores a pasted image the editor has not stored yet',
      async (h, text) => {
        h.controller.edit(A, text);
        await h.controller.saving.saveActiveDocument();
        return A;
      },
      (blob) => `A\n\n![](${blob})\n`,
      /^A\n\n!\[\]\(\.\/a\.assets\/pasted-image-\d+\)\n$/,
    ],
    [
      "the first save of an untitled document stores its images, the web view's and data URLs alike",
      async (h, text) => {
        h.controller.newUntitledDocument();
        const untitled = h.controller.getState().activePath!;
        h.controller.edit(untitled, text);
        h.controller.saving.openSaveLocation(untitled);
        h.controller.saving.updateSaveLocation({ fileName: 'plan.md' });
        await h.controller.saving.saveAs();
        return `${ROOT}/plan.md`;
      },
      (blob) => `| ![](${blob}) | ![x](data:image/png;base64,${PIXEL}) |\n`,
      /^\| !\[\]\(\.\/plan\.assets\/pasted-image-\d+\) \| !\[x\]\(\.\/plan\.assets\/pasted-image-\d+\) \|\n$/,
    ],
  ])('%s', async (_, save, textWith, stored) => {
    const h = await opened({ 'a.md': 'A' }, A);
    const path = await save(h, textWith(blobImage()));
    expect(h.fake.files.get(path)).toMatch(stored);
    const written = [...h.fake.callsOf('saveMarkdown'), ...h.fake.callsOf('saveMarkdownAs')].map((args) => String(args.at(-2) ?? ''));
    expect(written.join('\n')).not.toContain('blob:');
    expect(tab(h, path)).toMatchObject({ draftContent: h.fake.files.get(path), status: 'saved' });
    expect([...h.fake.assets.values()].every((bytes) => bytes[1] === 0x50)).toBe(true);
  });
});

describe('closing tabs', () => {
  it.each<[string, (h: Harness) => string, string | null]>([
    ['a saved tab closes without asking', () => A, null],
    ['an unsaved tab asks', (h) => (h.controller.edit(A, 'x'), A), 'Discard unsaved changes to "a.md" before closing?'],
    [
      'an empty untitled tab asks',
      (h) => (h.controller.newUntitledDocument(), h.controller.getState().activePath!),
      'Discard unsaved changes to "Untitled.md" before closing?',
    ],
  ])('%s', async (_, arrange, question) => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B' }, A, B);
    h.controller.saving.setAutoSave(false);
    const path = arrange(h);
    h.controller.closeTab(path);
    expect(h.confirms).toEqual(question ? [question] : []);
    expect(tab(h, path)).toBeUndefined();
  });

  it('keeps the tab when the user declines', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    h.controller.edit(A, 'x');
    h.confirmAnswer.value = false;
    h.controller.closeTab(A);
    expect(tab(h, A)?.draftContent).toBe('x');
  });

  it('activates the tab that takes the closed one’s place, else the one before', async () => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B', 'notes/c.md': 'C' }, A, B, C);
    h.controller.activate(B);
    h.controller.closeTab(B);
    // The tab shown next is drawn active: its group is the active one.
    expect(h.controller.getState()).toMatchObject({ activePath: C, activeGroupKey: JSON.stringify([C]) });
    h.controller.closeTab(C);
    expect(h.controller.getState()).toMatchObject({ activePath: A, activeText: 'A', activeGroupKey: JSON.stringify([A]) });
    h.controller.closeTab(A);
    expect(h.controller.getState()).toMatchObject({ activePath: null, activeText: '', activeStatus: 'saved' });
  });

  it.each([
    [
      'fails asks before the tab goes, and the text stays when declined',
      'disk full',
      ['Discard unsaved changes to "a.md" before closing?'],
      'typed',
    ],
    ['succeeds closes without asking', null, [], undefined],
  ])('waits for a save under way: one that %s', async (_, failure, questions, kept) => {
    const h = await opened({ 'a.md': 'A' }, A);
    h.controller.saving.setAutoSave(false);
    h.controller.edit(A, 'typed');
    if (failure) h.fake.failing.saveMarkdown = failure;
    h.confirmAnswer.value = false;
    const save = h.controller.saving.saveActiveDocument();
    const close = h.controller.closeTab(A);
    expect(h.confirms).toEqual([]);
    await save;
    await close;
    expect(h.confirms).toEqual(questions);
    expect(tab(h, A)?.draftContent).toBe(kept);
  });

  it('asks once before closing all tabs with unsaved work', async () => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B' }, A, B);
    h.controller.edit(A, 'x');
    h.controller.closeAllTabs();
    expect(h.confirms).toEqual(['Close all tabs and discard all unsaved changes?']);
    expect(h.controller.getState()).toMatchObject({ tabs: [], groups: [], activePath: null, splitView: false });
  });
});

describe('outside changes', () => {
  it('reloads a clean tab and says so', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    h.fake.files.set(A, 'outside');
    h.fake.emitFileChanged(A);
    await settle();
    expect(tab(h, A)).toMatchObject({ draftContent: 'outside', savedContent: 'outside', status: 'saved' });
    expect(h.controller.getState().activeText).toBe('outside');
    expect(h.toasts).toEqual([{ type: 'success', title: 'File Updated', description: 'a.md was reloaded from disk.' }]);
  });

  it('keeps the text of a dirty tab and says so', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    h.controller.edit(A, 'mine');
    h.fake.files.set(A, 'outside');
    h.fake.emitFileChanged(A);
    await settle();
    expect(tab(h, A)).toMatchObject({ draftContent: 'mine', status: 'unsaved' });
    expect(h.toasts).toEqual([
      { type: 'info', title: 'External Changes Detected', description: 'a.md changed on disk, but Mendrel kept your unsaved edits.' },
    ]);
  });

  it.each<[string, (h: Harness) => void]>([
    ['equal to the tab’s text', () => {}],
    ['the echo of the last save while the user typed on', (h) => h.controller.edit(A, 'saved text and more')],
  ])('ignores a change %s', async (_, afterSave) => {
    const h = await opened({ 'a.md': 'A' }, A);
    h.controller.edit(A, 'saved text');
    await h.controller.saving.saveActiveDocument();
    afterSave(h);
    h.fake.emitFileChanged(A);
    await settle();
    expect(h.toasts).toEqual([]);
    expect(tab(h, A)?.draftContent).toBe(h.controller.getState().activeText);
  });

  it('ignores the echo of a save whose answer has not come yet, while the user typed on', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    h.controller.edit(A, 'saved text');
    const { workspace } = h.controller.env.bridge;
    const saveMarkdown = workspace.saveMarkdown.bind(workspace);
    // A long document: the watcher tells of the write before the save's answer is taken in.
    workspace.saveMarkdown = async (...args) => {
      const record = await saveMarkdown(...args);
      h.controller.edit(A, 'saved text and more');
      h.fake.emitFileChanged(A);
      await settle();
      return record;
    };
    await h.controller.saving.saveActiveDocument();
    await settle();
    expect(h.toasts).toEqual([]);
    expect(tab(h, A)).toMatchObject({ draftContent: 'saved text and more', savedContent: 'saved text', status: 'unsaved' });
  });

  it.each<[string, (h: Harness) => Promise<unknown>]>([
    ['a save by hand', (h) => h.controller.saving.saveActiveDocument()],
    ['auto-save', async () => vi.advanceTimersByTime(800)],
    ['save all', (h) => h.controller.saving.saveAll()],
  ])('keeps the outside version beside the file when %s writes over it, and says so', async (_, save) => {
    const h = await opened({ 'a.md': 'A' }, A);
    h.controller.edit(A, 'mine');
    h.fake.files.set(A, 'outside');
    h.fake.emitFileChanged(A);
    await save(h);
    await settle();
    const copy = `${ROOT}/a (outside change).md`;
    expect(h.fake.files.get(A)).toBe('mine');
    expect(h.fake.files.get(copy)).toBe('outside');
    expect(tab(h, A)).toMatchObject({ savedContent: 'mine', status: 'saved' });
    expect(h.toasts.map((toast) => toast.title)).toEqual(['External Changes Detected', 'Both Versions Kept']);
    expect(h.toasts[1].description).toBe(
      'a.md had changed on disk. Your text was saved, and the other version was kept as "a (outside change).md".',
    );
    // The tree shows the copy; the next save replaces only what this one wrote.
    expect(h.controller.getState().snapshot.totalMarkdownFiles).toBe(2);
    h.controller.edit(A, 'mine again');
    await h.controller.saving.saveActiveDocument();
    expect(h.fake.files.size).toBe(2);
  });

  it.each([
    ['with unsaved edits', 'unsaved words'],
    ['without edits', 'B'],
  ])('keeps the tab of a file deleted outside %s as an untitled document', async (_, text) => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B' }, A, B);
    h.controller.edit(B, text);
    h.fake.files.delete(B);
    h.fake.emitFileUnavailable(B);
    await settle();
    const state = h.controller.getState();
    const kept = state.tabs[1];
    expect(isUntitled(kept)).toBe(true);
    expect(kept).toMatchObject({ draftContent: text, status: 'unsaved', file: { name: 'b.md' } });
    expect(state).toMatchObject({ activePath: kept.file.path, activeText: text, activeStatus: 'unsaved' });
    expect(state.activeGroupKey).toBe(groupKey([kept.file.path]));
    expect(state.groups.flat()).not.toContain(B);
    expect(h.toasts.map((toast) => toast.title)).toEqual(['File Unavailable']);
    expect(h.fake.watched).toEqual([A]);
    // Saving asks for a location instead of failing against the old path, and nothing auto-saves.
    h.controller.edit(kept.file.path, `${text}!`);
    vi.advanceTimersByTime(5000);
    expect(await h.controller.saving.saveActiveDocument()).toBe(false);
    expect(h.controller.getState().saveLocation).toMatchObject({ filePath: kept.file.path, fileName: 'b.md' });
    expect(h.fake.callsOf('saveMarkdown')).toEqual([]);
  });

  it.each([
    ['its folder is still there', ['notes/c.md'], `${ROOT}/notes`],
    ['its folder went with it', ['notes/c.md', 'notes/d.md'], ROOT],
  ])('offers to save a document deleted outside where it was when %s', async (_, removed, folder) => {
    const h = await opened({ 'a.md': 'A', 'notes/c.md': 'C', 'notes/d.md': 'D' }, A, C);
    h.controller.edit(C, 'typed');
    for (const path of removed) h.fake.files.delete(`${ROOT}/${path}`);
    h.fake.emitFileUnavailable(C);
    await settle();
    await h.controller.saving.saveActiveDocument();
    expect(h.controller.getState().saveLocation).toMatchObject({ fileName: 'c.md', selectedFolderPath: folder });
  });

  it.each<[string, boolean, (h: Harness) => Promise<unknown>]>([
    ['a save by hand, which then asks where to save', true, (h) => h.controller.saving.saveActiveDocument()],
    ['auto-save', false, async () => vi.advanceTimersByTime(800)],
  ])('keeps the tab as untitled when %s finds its document gone', async (_, asks, save) => {
    // A database document has no watcher: its workspace removed elsewhere shows at the next save.
    const h = await opened({ 'a.md': 'A' }, A);
    h.controller.edit(A, 'mine');
    h.fake.files.delete(A);
    await save(h);
    await settle();
    const state = h.controller.getState();
    expect(isUntitled(state.tabs[0])).toBe(true);
    expect(state.tabs[0]).toMatchObject({ draftContent: 'mine', status: 'unsaved' });
    expect(h.toasts.map((toast) => toast.title)).toEqual(['File Unavailable']);
    expect(state.saveLocation?.fileName ?? null).toBe(asks ? 'a.md' : null);
  });

  it('ignores untitled tabs, and an unavailable file that is back by the time it is read', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    await h.controller.handleMarkdownFileChanged({ path: A, status: 'unavailable' });
    expect(tab(h, A)).toMatchObject({ status: 'saved' });
    h.controller.newUntitledDocument();
    const untitled = h.controller.getState().activePath!;
    await h.controller.handleMarkdownFileChanged({ path: untitled, status: 'changed', file: h.fake.record(A) });
    expect(h.toasts).toEqual([]);
  });
});

describe('workspace snapshots', () => {
  it('follows a renamed document and makes it active', async () => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B' }, A, B);
    const answer = await h.fake.bridge().workspace.renameEntry(A, 'z.md');
    h.controller.applySnapshot(answer.snapshot, answer.path, A);
    const z = `${ROOT}/z.md`;
    expect(h.controller.getState()).toMatchObject({ activePath: z, groups: [[z], [B]] });
    expect(tab(h, z)?.file).toMatchObject({ name: 'z.md', relativePath: 'z.md' });
  });

  it('follows the documents inside a renamed folder, unsaved text included', async () => {
    const h = await opened({ 'notes/c.md': 'C' }, C);
    h.controller.edit(C, 'typed');
    const answer = await h.fake.bridge().workspace.renameEntry(`${ROOT}/notes`, 'ideas');
    h.controller.applySnapshot(answer.snapshot, answer.path, `${ROOT}/notes`);
    const moved = `${ROOT}/ideas/c.md`;
    expect(tab(h, moved)).toMatchObject({ draftContent: 'typed', status: 'unsaved' });
    expect(h.controller.getState().activePath).toBe(moved);
  });

  it('closes a clean deleted document without asking and activates the first tab', async () => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B' }, A, B);
    h.controller.applySnapshot(await h.fake.bridge().workspace.deleteEntry(B));
    expect(h.confirms).toEqual([]);
    expect(h.controller.getState()).toMatchObject({ activePath: A, tabs: [expect.objectContaining({ draftContent: 'A' })] });
  });

  it('takes the edits a rendered editor still holds before a deleted file’s tab is judged clean', async () => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B' }, A, B);
    registerRenderedEditor(h, B, () => h.controller.edit(B, 'typed just now'));
    h.fake.files.delete(B);
    h.fake.emitWorkspaceChanged();
    await settle();
    const kept = h.controller.getState().tabs[1];
    expect(isUntitled(kept)).toBe(true);
    expect(kept).toMatchObject({ draftContent: 'typed just now', status: 'unsaved' });
  });

  it('keeps a dirty document whose file vanished as an untitled tab with its text', async () => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B' }, A, B);
    h.controller.edit(B, 'unsaved words');
    h.fake.files.delete(B);
    h.fake.emitWorkspaceChanged();
    const state = h.controller.getState();
    const kept = state.tabs[1];
    expect(isUntitled(kept)).toBe(true);
    expect(kept).toMatchObject({ draftContent: 'unsaved words', status: 'unsaved', file: { name: 'b.md' } });
    expect(state.activePath).toBe(kept.file.path);
    await settle();
    expect(h.fake.watched).toEqual([A]);
    vi.advanceTimersByTime(5000);
    expect(h.fake.callsOf('saveMarkdown')).toEqual([]);
  });

  it('clears everything when no tab is left, then opens the new file', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    h.fake.files.delete(A);
    h.fake.files.set(`${ROOT}/new.md`, '');
    h.controller.applySnapshot(h.fake.snapshot(), `${ROOT}/new.md`);
    await settle();
    expect(h.controller.getState()).toMatchObject({ activePath: `${ROOT}/new.md`, groups: [[`${ROOT}/new.md`]] });
  });
});

describe('split view', () => {
  it('pairs the last tab with the one before, and ends on the second toggle', async () => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B' }, A, B);
    h.controller.split.toggle();
    expect(shownSplitPair(h.controller.getState())).toEqual([B, A]);
    expect(h.controller.getState().groups).toEqual([[A], [B], [B, A]]);
    h.controller.split.toggle();
    expect(h.controller.getState().splitView).toBe(false);
  });

  it('does nothing with one tab', async () => {
    const h = await opened({ 'a.md': 'A' }, A);
    h.controller.split.toggle();
    expect(h.controller.getState().splitView).toBe(false);
  });

  it('merges a tab dragged onto the middle of another into a split pair', async () => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B' }, A, B);
    h.controller.split.setShare(30);
    h.controller.split.startTabDrag(0, 0);
    h.controller.split.dropOn(1, 'merge');
    const state = h.controller.getState();
    expect(state.groups).toEqual([[B, A]]);
    expect(state).toMatchObject({ splitView: true, splitPair: [B, A], activePath: A, splitShare: 50, drag: null });
  });

  it('ends when one document of the pair closes', async () => {
    const h = await opened({ 'a.md': 'A', 'b.md': 'B' }, A, B);
    h.controller.split.toggle();
    h.controller.closeTab(A);
    const state = h.controller.getState();
    expect(state).toMatchObject({ splitView: false, splitPair: null, groups: [[B]] });
  });
});

describe('AI answers edited in the source editor', () => {
  const answer = '0123456789';
  const text = `intro\n\n${answer}\n\noutro`;
  const answerRange = aiRange(7, answer);
  const fields = (h: Harness) => {
    const { provenanceMarkdownHash, provenanceSnapshotJson } = tab(h, A)!;
    return { provenanceMarkdownHash, provenanceSnapshotJson };
  };

  // A key inside the answer, then a deletion before it: the tab's fields are written only when
  // something reads them, and then as comparing the whole texts made them.
  it.each<[string, (h: Harness) => Promise<unknown>]>([
    ['once the keys pause', () => vi.advanceTimersByTimeAsync(SETTLE_DELAY_MS)],
    ['before a save', (h) => h.controller.saving.saveActiveDocument()],
    ['before a switch to the rendered editor', async (h) => h.controller.view.toggleEditorMode()],
  ])('follows the keys and writes the tab’s fields %s', async (name, read) => {
    const h = await opened({ 'a.md': text }, A);
    h.controller.edit(A, text, buildProvenanceSnapshot(text, [answerRange], null, null));
    h.controller.commit({ editorModes: { [A]: 'source' } });
    const original = fields(h);
    const typed = `intro\n\n01234x56789\n\noutro`;
    const shorter = `in\n\n01234x56789\n\noutro`;
    h.controller.editorEdit(A, typed, [{ from: 12, to: 12, inserted: 'x' }]);
    h.controller.editorEdit(A, shorter, [{ from: 2, to: 5, inserted: '' }]);
    expect(fields(h)).toEqual(original);

    await read(h);
    const expected = sourceEditProvenance(typed, shorter, sourceEditProvenance(text, typed, original)!)!;
    expect(expected.provenanceMarkdownHash).toBe(provenanceHash(shorter));
    if (name === 'before a save') {
      expect(h.fake.callsOf('saveMarkdown')).toEqual([[A, shorter, fakeHash(text)]]);
      expect([...h.fake.provenance.values()].map((row) => row.snapshotJson)).toEqual([expected.provenanceSnapshotJson]);
    }
    expect(fields(h)).toEqual(expected);
  });
});

describe('the active document for an export', () => {
  const answer = 'answer text';
  const edited = `intro\n\n${answer}`;
  const range = aiRange(7, answer);

  function renderedEditor(h: Harness, markdown: () => string, ranges: ProvenanceRange[] = []) {
    const handle = {
      hasRenderedEdits: () => true,
      getMarkdownContent: markdown,
      getProvenanceSnapshot: () => null,
      getAiProvenanceRanges: vi.fn(() => ranges),
    };
    h.controller.handles.registerRendered(A, handle as unknown as RenderedEditorHandle);
    return handle;
  }

  it('writes pending rendered edits back with their AI provenance before they are exported', async () => {
    const h = await opened({ 'a.md': 'intro' }, A);
    const editor = renderedEditor(h, () => edited, [range]);
    expect(h.controller.activeDocumentForExport()).toEqual({ path: A, name: 'a.md', markdown: edited });
    expect(editor.getAiProvenanceRanges).toHaveBeenCalledWith(edited);
    const written = tab(h, A)!;
    expect(written).toMatchObject({ draftContent: edited, status: 'unsaved', provenanceMarkdownHash: provenanceHash(edited) });
    expect(parseProvenanceSnapshot(written.provenanceSnapshotJson)).toMatchObject({ version: 2, ranges: [{ start: 7, end: 18 }] });
  });

  it('exports the live text when the editor comes back blank or fails', async () => {
    const h = await opened({ 'a.md': 'intro' }, A);
    renderedEditor(h, () => '  ');
    expect(h.controller.activeDocumentForExport()?.markdown).toBe('intro');
    const log = vi.spyOn(console, 'info').mockImplementation(() => undefined);
    renderedEditor(h, () => {
      throw new Error('no view');
    });
    expect(h.controller.activeDocumentForExport()?.markdown).toBe('intro');
    expect(log).toHaveBeenCalledWith('[Mendrel Export]', 'Markdown flush failed', expect.any(Error));
    expect(tab(h, A)).toMatchObject({ draftContent: 'intro', status: 'saved', provenanceSnapshotJson: null });
  });

  it('is nothing without an open document', () => {
    expect(harness({}).controller.activeDocumentForExport()).toBeNull();
  });
});
