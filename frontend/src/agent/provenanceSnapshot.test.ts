import { describe, expect, it } from 'vitest';
import { provenanceHash, type ProvenanceRange } from './provenanceRanges';
import {
  buildProvenanceSnapshot,
  parseProvenanceSnapshot,
  resolveStoredProvenance,
  storedRangesForText,
  type DocJson,
} from './provenanceSnapshot';

const text = 'intro\n\nanswer text\n\noutro';
const range: ProvenanceRange = {
  start: 7,
  end: 18,
  rawMarkdown: 'answer text',
  rawMarkdownHash: provenanceHash('answer text'),
  id: 'range-1',
  provenanceId: 'ai-1',
  sourceMessageId: 'message-1',
  createdAt: 5,
};
const aiDoc: DocJson = {
  type: 'doc',
  content: [
    {
      type: 'mendrelAiGeneratedBlock',
      content: [
        {
          type: 'paragraph',
          content: [
            { type: 'text', text: 'answer ' },
            { type: 'text', text: 'text', marks: [{ type: 'mendrelAiEdited' }] },
          ],
        },
        { type: 'codeBlock', content: [{ type: 'text', text: 'code' }] },
      ],
    },
  ],
};
const version2 = (extra: Record<string, unknown> = {}) =>
  JSON.stringify({ markSnapshot: null, markdownHash: provenanceHash(text), ranges: [range], snapshot: null, version: 2, ...extra });

describe('parseProvenanceSnapshot', () => {
  it.each([
    ['not JSON', '{', null],
    ['version 3', version2({ version: 3 }), null],
    ['version "2" as text', version2({ version: '2' }), null],
    ['no hash', version2({ markdownHash: 7 }), null],
    ['no valid range', version2({ ranges: [{ ...range, start: 'x' }] }), null],
    ['no ranges at all', version2({ ranges: [] }), null],
  ])('%s counts as none', (_name, stored, expected) => {
    expect(parseProvenanceSnapshot(stored)).toBe(expected);
  });

  it('reads a version 1 document and marks its unmarked AI text, not code', () => {
    const parsed = parseProvenanceSnapshot(JSON.stringify(aiDoc));
    expect(parsed?.version).toBe(1);
    const block = (parsed as { doc: DocJson }).doc.content![0]!;
    const [plain, edited] = block.content![0]!.content!;
    expect(plain!.marks).toEqual([{ type: 'mendrelAiGenerated' }]);
    expect(edited!.marks).toEqual([{ type: 'mendrelAiEdited' }]);
    expect(block.content![1]!.content![0]!.marks).toBeUndefined();
  });

  it('keeps the valid ranges, fills missing ids and times, and cleans edited spans', () => {
    const loose = {
      ...range,
      id: '',
      provenanceId: 3,
      createdAt: 'soon',
      editedRanges: [{ from: 9, to: 40 }, { from: 4, to: 4 }, { from: -3, to: 2 }, 'x'],
    };
    const parsed = parseProvenanceSnapshot(version2({ ranges: [loose, { ...range, rawMarkdown: 1 }], snapshot: aiDoc, markSnapshot: [] }));
    expect(parsed?.version).toBe(2);
    if (parsed?.version !== 2) return;
    expect(parsed.ranges).toHaveLength(1);
    const [read] = parsed.ranges;
    expect(read!.id).toMatch(/^range-[0-9a-z]+-[0-9a-z]*$/);
    expect(read!.provenanceId).toMatch(/^ai-/);
    expect(typeof read!.createdAt).toBe('number');
    expect(read!.editedRanges).toEqual([
      { from: 0, to: 2 },
      { from: 9, to: 11 },
    ]);
    expect(parsed.snapshot?.type).toBe('doc');
    expect(parsed.markSnapshot).toBeNull();
  });
});

describe('resolveStoredProvenance', () => {
  it('keeps a version 2 snapshot made for this text, with its document', () => {
    const state = resolveStoredProvenance(text, 'row-hash-ignored', version2({ snapshot: aiDoc }));
    expect(state.provenanceMarkdownHash).toBe(provenanceHash(text));
    expect(JSON.parse(state.provenanceSnapshotJson!)).toMatchObject({ ranges: [{ start: 7 }], snapshot: { type: 'doc' }, version: 2 });
  });

  it('finds the answer again in a text changed elsewhere, keeping the old document for its edited spans', () => {
    const changed = `new first line\n\n${text}`;
    const state = resolveStoredProvenance(changed, 'x', version2({ snapshot: aiDoc }));
    const stored = JSON.parse(state.provenanceSnapshotJson!);
    expect(stored.ranges[0]).toMatchObject({ start: 23, end: 34 });
    expect(stored.snapshot).toBeNull();
    expect(stored.markSnapshot.type).toBe('doc');
    expect(state.provenanceMarkdownHash).toBe(provenanceHash(changed));
  });

  it.each([
    ['the answer now occurs twice elsewhere', `answer text\n\n${text}`, version2()],
    ['the answer is gone', 'intro only', version2()],
    ['unreadable', text, 'null'],
  ])('has none when %s', (_name, content, stored) => {
    expect(resolveStoredProvenance(content, provenanceHash(content), stored)).toEqual({
      provenanceMarkdownHash: null,
      provenanceSnapshotJson: null,
    });
  });

  it('keeps version 1 only for the very text it was stored with, and only with AI content', () => {
    const stored = JSON.stringify(aiDoc);
    expect(resolveStoredProvenance(text, provenanceHash(text), stored).provenanceSnapshotJson).toBe(stored);
    expect(resolveStoredProvenance(text, 'other', stored).provenanceSnapshotJson).toBeNull();
    const plain = JSON.stringify({ type: 'doc', content: [{ type: 'paragraph' }] });
    expect(resolveStoredProvenance(text, provenanceHash(text), plain).provenanceSnapshotJson).toBeNull();
  });
});

describe('building and reading ranges back', () => {
  it('writes nothing for ranges that do not fit, and the keys in their order otherwise', () => {
    expect(buildProvenanceSnapshot('other', [range], null, null).provenanceSnapshotJson).toBeNull();
    const built = buildProvenanceSnapshot(text, [range], aiDoc, null).provenanceSnapshotJson!;
    expect(Object.keys(JSON.parse(built))).toEqual(['markSnapshot', 'markdownHash', 'ranges', 'snapshot', 'version']);
    expect(storedRangesForText(text, built)).toEqual([range]);
    expect(storedRangesForText(`x ${text}`, built)).toEqual([{ ...range, start: 9, end: 20 }]);
    expect(storedRangesForText(text, JSON.stringify(aiDoc))).toEqual([]);
  });
});
