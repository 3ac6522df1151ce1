// Answers inserted into a tab in the source editor: each becomes a range of the tab's snapshot,
// a later answer over an earlier one replaces it, and the save stores what is left.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ROOT, harness, settle } from '../documents/fakeBridge.test-support';
import { findTab } from '../documents/state';
import type { SourceEditorHandle } from '../editor/handles';
import { insertAiAnswer } from './insertAnswer';
import { parseProvenanceSnapshot } from './provenanceSnapshot';

const A = `${ROOT}/a.md`;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

async function inSourceMode(text: string) {
  const h = harness({ 'a.md': text });
  h.controller.keepSnapshot(h.fake.snapshot());
  await h.controller.openDocument(A);
  h.controller.view.toggleEditorMode();
  let selection = { from: text.length, to: text.length };
  h.controller.handles.registerSource(A, { getSelectionRange: () => selection } as unknown as SourceEditorHandle);
  const toasts: string[] = [];
  const insert = async (answer: string, at: { from: number; to: number } | null = null) => {
    if (at) selection = at;
    else {
      const length = findTab(h.controller.getState(), A)!.draftContent.length;
      selection = { from: length, to: length };
    }
    return insertAiAnswer(h.controller, A, answer, `message-${answer}`, (toast) => toasts.push(toast.title));
  };
  const ranges = () => {
    const parsed = parseProvenanceSnapshot(findTab(h.controller.getState(), A)!.provenanceSnapshotJson);
    return parsed?.version === 2 ? parsed.ranges.map((range) => [range.rawMarkdown, range.sourceMessageId]) : [];
  };
  return { h, insert, ranges, toasts, text: () => findTab(h.controller.getState(), A)!.draftContent };
}

describe('inserting answers', () => {
  it('gives two blocks and two ranges for two answers, and drops the range of one replaced by a third', async () => {
    const tab = await inSourceMode('Intro.\n');
    expect(await tab.insert('First answer')).toBe(true);
    expect(await tab.insert('Second answer')).toBe(true);
    expect(tab.text()).toBe('Intro.\n\nFirst answer\n\nSecond answer');
    expect(tab.ranges()).toEqual([
      ['First answer', 'message-First answer'],
      ['Second answer', 'message-Second answer'],
    ]);

    // A selection inside the first answer replaces its block, and its range with it.
    expect(await tab.insert('Third', { from: 10, to: 12 })).toBe(true);
    expect(tab.text()).toBe('Intro.\n\nThird\n\nSecond answer');
    expect(tab.ranges()).toEqual([
      ['Third', 'message-Third'],
      ['Second answer', 'message-Second answer'],
    ]);
    expect(tab.toasts).toEqual(['Inserted', 'Inserted', 'Inserted']);
  });

  it('inserts nothing for a blank answer, and says so', async () => {
    const tab = await inSourceMode('Intro.\n');
    expect(await tab.insert(' \n\n')).toBe(false);
    expect(tab.text()).toBe('Intro.\n');
    expect(tab.toasts).toEqual(['Insert Failed']);
  });

  it('saves the answers with the document, and deletes the snapshot once they are gone', async () => {
    const tab = await inSourceMode('Intro.\n');
    await tab.insert('Answer');
    await tab.h.controller.saving.saveActiveDocument();
    await settle();
    const key = `filesystem:${tab.h.fake.snapshot().folders[0]!.id}:a.md`;
    const stored = tab.h.fake.provenance.get(key);
    expect(JSON.parse(stored!.snapshotJson).ranges[0].rawMarkdown).toBe('Answer');

    tab.h.controller.edit(A, 'Intro.\n');
    await tab.h.controller.saving.saveActiveDocument();
    await settle();
    expect(tab.h.fake.provenance.has(key)).toBe(false);
  });
});
