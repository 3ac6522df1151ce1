import { describe, expect, it } from 'vitest';
import {
  followReplacements,
  mergeEditSpans,
  placeAnswer,
  provenanceHash,
  reanchorProvenanceRanges,
  shiftRangesAfterReplacement,
  shiftRangesForInsertion,
  trackSourceEdit,
  validateProvenanceRanges,
  type ProvenanceRange,
  type TextReplacement,
} from './provenanceRanges';

function range(start: number, rawMarkdown: string, extra: Partial<ProvenanceRange> = {}): ProvenanceRange {
  return {
    start,
    end: start + rawMarkdown.length,
    rawMarkdown,
    rawMarkdownHash: provenanceHash(rawMarkdown),
    id: `range-${start}`,
    provenanceId: `ai-${start}`,
    sourceMessageId: 'message-1',
    createdAt: 1,
    ...extra,
  };
}

const spans = (ranges: ProvenanceRange[]) => ranges.map((r) => [r.start, r.end, r.rawMarkdown]);

describe('provenanceHash', () => {
  it.each([
    ['', '811c9dc5'],
    ['abc', '1a47e90b'],
    ['a', 'e40c292c'],
    // Code units, not bytes: an astral character is two units.
    ['😀', provenanceHash('\ud83d\ude00')],
  ])('hashes %j to %s', (text, hash) => {
    expect(provenanceHash(text)).toBe(hash);
    expect(provenanceHash(text)).toMatch(/^[0-9a-f]{8}$/);
  });
});

describe('validateProvenanceRanges', () => {
  const text = 'intro answer one outro';
  it.each([
    ['in place', [range(6, 'answer')], [[6, 12, 'answer']]],
    ['text moved away', [range(5, 'answer')], []],
    ['past the end', [range(20, 'outro')], []],
    ['empty', [{ ...range(6, 'answer'), end: 6 }], []],
    ['negative start', [{ ...range(-1, 'x'), end: 0 }], []],
    ['overlap: the first by start wins', [range(13, 'one'), range(6, 'answer one')], [[6, 16, 'answer one']]],
    [
      'touching ranges both stay',
      [range(13, 'one'), range(6, 'answer')],
      [
        [6, 12, 'answer'],
        [13, 16, 'one'],
      ],
    ],
  ])('%s', (_name, ranges, expected) => {
    expect(spans(validateProvenanceRanges(text, ranges))).toEqual(expected);
  });
});

describe('reanchorProvenanceRanges', () => {
  it.each([
    ['in place stays', 'xx answer yy', [range(3, 'answer')], [[3, 9, 'answer']]],
    ['one occurrence elsewhere: moved there', 'new text\n\nanswer\n', [range(0, 'answer')], [[10, 16, 'answer']]],
    ['two occurrences: dropped', 'answer and answer', [range(40, 'answer')], []],
    ['no occurrence: dropped', 'gone', [range(0, 'answer')], []],
    ['empty text: dropped', 'abc', [{ ...range(0, ''), end: 1 }], []],
    // The first range took one occurrence, so the second finds only the other.
    [
      'occurrences taken by an earlier range do not count',
      'ab ab',
      [range(0, 'ab'), range(9, 'ab')],
      [
        [0, 2, 'ab'],
        [3, 5, 'ab'],
      ],
    ],
    // Occurrences do not overlap each other: "aaaa" holds "aa" twice, not three times.
    ['overlapping occurrences count once', 'aaaa', [range(9, 'aa')], []],
  ])('%s', (_name, text, ranges, expected) => {
    expect(spans(reanchorProvenanceRanges(text, ranges))).toEqual(expected);
  });

  it('keeps every other field of a moved range', () => {
    const moved = reanchorProvenanceRanges('> answer', [range(0, 'answer', { editedRanges: [{ from: 1, to: 2 }] })])[0]!;
    expect(moved).toMatchObject({ start: 2, end: 8, id: 'range-0', provenanceId: 'ai-0', editedRanges: [{ from: 1, to: 2 }] });
  });
});

describe('shifting ranges', () => {
  const ranges = [range(0, 'aaa'), range(10, 'bbb'), range(20, 'ccc')];
  it.each([
    [
      'before every range',
      { from: 30, to: 30 },
      2,
      [
        [0, 3],
        [10, 13],
        [20, 23],
      ],
    ],
    [
      'between: later ones move',
      { from: 5, to: 7 },
      5,
      [
        [0, 3],
        [13, 16],
        [23, 26],
      ],
    ],
    [
      'over a range: it is dropped',
      { from: 9, to: 14 },
      0,
      [
        [0, 3],
        [15, 18],
      ],
    ],
    [
      'touching ends are not overlaps',
      { from: 3, to: 10 },
      1,
      [
        [0, 3],
        [4, 7],
        [14, 17],
      ],
    ],
  ])('after a replacement %s', (_name, replaced, length, expected) => {
    expect(shiftRangesAfterReplacement(ranges, replaced, length).map((r) => [r.start, r.end])).toEqual(expected);
  });

  it('takes an insertion inside a range into its text and hash', () => {
    const [first, second] = shiftRangesForInsertion([range(0, 'abcd'), range(6, 'ef')], 2, 'XY');
    expect(first).toMatchObject({ start: 0, end: 6, rawMarkdown: 'abXYcd', rawMarkdownHash: provenanceHash('abXYcd') });
    expect(second).toMatchObject({ start: 8, end: 10, rawMarkdown: 'ef' });
    // At a range's edge the text stays outside it.
    expect(shiftRangesForInsertion([range(2, 'ab')], 2, 'X')[0]).toMatchObject({ start: 3, rawMarkdown: 'ab' });
    expect(shiftRangesForInsertion([range(2, 'ab')], 4, 'X')[0]).toMatchObject({ start: 2, rawMarkdown: 'ab' });
    expect(shiftRangesForInsertion([range(2, 'ab')], 3, '')).toEqual([range(2, 'ab')]);
  });
});

describe('mergeEditSpans', () => {
  it.each([
    [
      [
        { from: 4, to: 6 },
        { from: 0, to: 2 },
      ],
      10,
      [
        { from: 0, to: 2 },
        { from: 4, to: 6 },
      ],
    ],
    [
      [
        { from: 0, to: 2 },
        { from: 2, to: 4 },
      ],
      10,
      [{ from: 0, to: 4 }],
    ],
    [
      [
        { from: 0, to: 5 },
        { from: 1, to: 2 },
      ],
      10,
      [{ from: 0, to: 5 }],
    ],
    [
      [
        { from: 3, to: 3 },
        { from: -2, to: 1 },
        { from: 8, to: 20 },
      ],
      10,
      [
        { from: 0, to: 1 },
        { from: 8, to: 10 },
      ],
    ],
  ])('%j within %i', (input, length, expected) => {
    expect(mergeEditSpans(input, length)).toEqual(expected);
  });
});

describe('trackSourceEdit', () => {
  const answer = '0123456789';
  const before = `intro\n\n${answer}\n\noutro`;
  const start = 7;
  const ranges = [range(start, answer)];

  it('makes a character typed inside an answer part of it, marked edited, and its deletion undoes that', () => {
    const typed = `intro\n\n01234x56789\n\noutro`;
    const [grown] = trackSourceEdit(before, typed, ranges);
    expect(grown).toMatchObject({ start, end: start + 11, rawMarkdown: '01234x56789', editedRanges: [{ from: 5, to: 6 }] });
    expect(grown!.rawMarkdownHash).toBe(provenanceHash('01234x56789'));
    const [back] = trackSourceEdit(typed, before, [grown!]);
    expect(back).toMatchObject({ start, end: start + 10, rawMarkdown: answer });
    expect(back!.editedRanges).toBeUndefined();
  });

  it.each([
    ['typed directly before it', `intro\n\nX${answer}\n\noutro`, [[start + 1, start + 11, answer]]],
    ['typed directly after it', `intro\n\n${answer}X\n\noutro`, [[start, start + 10, answer]]],
    ['an edit before it moves it', `in\n\n${answer}\n\noutro`, [[start - 3, start + 7, answer]]],
    ['its whole text deleted drops it', 'intro\n\n\n\noutro', []],
    ['a replacement over its start keeps the rest', `intro\n\nAB3456789\n\noutro`, [[start, start + 9, 'AB3456789']]],
  ])('%s', (_name, after, expected) => {
    expect(spans(trackSourceEdit(before, after, ranges))).toEqual(expected);
  });

  it('moves earlier edited spans past a new edit and merges touching ones', () => {
    const edited = [
      range(start, answer, {
        editedRanges: [
          { from: 1, to: 2 },
          { from: 6, to: 8 },
        ],
      }),
    ];
    const [tracked] = trackSourceEdit(before, `intro\n\n01XX23456789\n\noutro`, edited);
    expect(tracked!.editedRanges).toEqual([
      { from: 1, to: 4 },
      { from: 8, to: 10 },
    ]);
  });

  it('validates the ranges when the text did not change', () => {
    expect(trackSourceEdit(before, before, [range(0, 'nope')])).toEqual([]);
  });
});

describe('followReplacements', () => {
  const first = 'first answer';
  const second = 'second answer';
  const before = `intro\n\n${first}\n\nmiddle\n\n${second}\n\noutro`;
  const ranges = [range(7, first, { editedRanges: [{ from: 0, to: 5 }] }), range(7 + first.length + 10, second)];
  const at = (text: string) => before.indexOf(text);
  const replaced = (text: string, replacements: TextReplacement[]) =>
    [...replacements].reverse().reduce((result, { from, to, inserted }) => result.slice(0, from) + inserted + result.slice(to), text);

  // Each edit as the editor reports it gives what comparing the whole texts before and after gave.
  it.each<[string, TextReplacement[]]>([
    ['a key inside an answer', [{ from: at('answer'), to: at('answer'), inserted: 'x' }]],
    ['a key before an answer', [{ from: at('first'), to: at('first'), inserted: 'X' }]],
    ['a key after an answer', [{ from: at(first) + first.length, to: at(first) + first.length, inserted: 'X' }]],
    ['an edit before both moves them', [{ from: 0, to: 5, inserted: 'in' }]],
    ['an edit after both leaves them', [{ from: at('outro'), to: before.length, inserted: 'end' }]],
    ['a deletion of a whole answer drops it', [{ from: at(first), to: at(first) + first.length, inserted: '' }]],
    ['a replacement over an answer’s start', [{ from: at(first) - 2, to: at(first) + 3, inserted: 'AB' }]],
    ['a replacement over an answer’s end', [{ from: at('answer'), to: at('middle'), inserted: 'X' }]],
    ['a deletion across both answers', [{ from: at('answer'), to: at('second') + 3, inserted: '' }]],
    ['text pasted over a whole answer', [{ from: at(second), to: at(second) + second.length, inserted: 'pasted' }]],
  ])('%s', (_name, replacements) => {
    const after = replaced(before, replacements);
    expect(followReplacements(ranges, replacements)).toEqual(trackSourceEdit(before, after, ranges));
  });

  it('follows several replacements of one change, as one edit after another would', () => {
    const replacements = [
      { from: 0, to: 5, inserted: 'in' },
      { from: at('answer'), to: at('answer'), inserted: 'x' },
      { from: at('second'), to: at('second') + 6, inserted: 'other' },
    ];
    const sequential = [...replacements].reverse().reduce(
      ({ text, ranges: current }, replacement) => {
        const next = replaced(text, [replacement]);
        return { text: next, ranges: trackSourceEdit(text, next, current) };
      },
      { text: before, ranges },
    );
    expect(followReplacements(ranges, replacements)).toEqual(sequential.ranges);
    expect(validateProvenanceRanges(sequential.text, sequential.ranges)).toEqual(sequential.ranges);
  });

  it('places a key where it was typed, where comparing texts could only guess', () => {
    // "9" typed between the answer's last two characters: the texts alone tell an added "9" after it.
    const answer = '0123456789';
    const text = `intro\n\n${answer}\n\noutro`;
    const typed = { from: 7 + 9, to: 7 + 9, inserted: '9' };
    expect(spans(trackSourceEdit(text, replaced(text, [typed]), [range(7, answer)]))).toEqual([[7, 17, answer]]);
    const [followed] = followReplacements([range(7, answer)], [typed]);
    expect(followed).toMatchObject({ start: 7, end: 18, rawMarkdown: '01234567899', editedRanges: [{ from: 9, to: 10 }] });
  });
});

describe('placeAnswer', () => {
  const paragraphs = 'first para\nstill first\n\nsecond para';
  it.each([
    ['an empty document becomes exactly the answer', '', 'Answer', null, 'Answer'],
    ['a blank document is replaced whole', ' \n\n', '\r\n\r\nAnswer\r\nline\r\n  \n', null, 'Answer\nline'],
    ['no selection: after the end', 'text', 'A', null, 'text\n\nA'],
    ['a caret in a paragraph: after its block', paragraphs, 'A', { from: 3, to: 3 }, 'first para\nstill first\n\nA\n\nsecond para'],
    [
      'a caret on a blank line between paragraphs takes its place',
      'paragraph\n\n\nparagraph',
      'A',
      { from: 11, to: 11 },
      'paragraph\n\nA\n\nparagraph',
    ],
    ['a selection spanning two paragraphs replaces both', paragraphs, 'A', { from: 3, to: 28 }, 'A'],
    ['a reversed selection is ordered', 'one\n\ntwo\n\nthree', 'A', { from: 6, to: 1 }, 'A\n\nthree'],
    ['a selection ending at a block start takes only the blocks it touches', 'one\n\ntwo', 'A', { from: 0, to: 5 }, 'A\n\ntwo'],
    [
      'a caret inside a fenced code block: after the closing fence',
      '```js\nlet a;\n\nlet b;\n```\nafter',
      'A',
      { from: 8, to: 8 },
      '```js\nlet a;\n\nlet b;\n```\n\nA\n\nafter',
    ],
    ['an unclosed fence runs to the end', 'text\n\n~~~\ncode\n\nmore', 'A', { from: 12, to: 12 }, 'text\n\n~~~\ncode\n\nmore\n\nA'],
    [
      'a caret in a table: after the table',
      '| a | b |\n| --- | --- |\n| 1 | 2 |\nnext',
      'A',
      { from: 2, to: 2 },
      '| a | b |\n| --- | --- |\n| 1 | 2 |\n\nA\n\nnext',
    ],
    [
      'a caret in a list: after the list',
      '- one\n- two\n  more\n1. three\ntail',
      'A',
      { from: 1, to: 1 },
      '- one\n- two\n  more\n1. three\n\nA\n\ntail',
    ],
    ['a selection out of range is clamped', 'text', 'A', { from: -5, to: 99 }, 'A'],
  ])('%s', (_name, text, answer, selection, expected) => {
    const placed = placeAnswer(text, answer, selection);
    expect(placed?.content).toBe(expected);
    expect(placed!.content.slice(placed!.inserted.from, placed!.inserted.to)).toBe(placed!.normalizedMarkdown);
  });

  it('answers nothing for an answer of blank lines', () => {
    expect(placeAnswer('text', ' \r\n\t\n', null)).toBeNull();
  });

  it('reports the replaced span', () => {
    expect(placeAnswer(paragraphs, 'A', { from: 3, to: 28 })?.replaced).toEqual({ from: 0, to: paragraphs.length });
    expect(placeAnswer('ab', 'A', { from: 1, to: 1 })?.replaced).toEqual({ from: 2, to: 2 });
  });
});
