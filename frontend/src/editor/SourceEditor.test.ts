import { describe, expect, it } from 'vitest';
import { EditorState, Text } from '@codemirror/state';
import { countWords } from '../lib/countWords';
import { SplicedText } from './splicedText';
import { documentWords } from './wordCount';

type ChangeSpec = Parameters<EditorState['changes']>[0];

/** Applies each edit to the editor's document and to the pieces; answers both texts after each. */
function typeInto(text: string, edits: ChangeSpec[]) {
  let state = EditorState.create({ doc: text, extensions: EditorState.lineSeparator.of('\n') });
  const pieces = new SplicedText(text);
  return edits.map((spec) => {
    const changes = state.changes(spec);
    state = state.update({ changes }).state;
    return { reported: pieces.apply(changes), written: state.doc.toString(), doc: state.doc };
  });
}

describe('the source editor’s text after an edit', () => {
  it.each<[string, string, ChangeSpec, string]>([
    ['a typed character', 'abc', { from: 1, insert: 'x' }, 'axbc'],
    ['a deletion', 'abc', { from: 0, to: 2 }, 'c'],
    [
      'several changes at once',
      'one two three',
      [
        { from: 0, to: 3, insert: '1' },
        { from: 8, to: 13, insert: '3' },
      ],
      '1 two 3',
    ],
    ['an inserted line break', 'ab', { from: 1, insert: '\n' }, 'a\nb'],
    ['Windows line endings kept', 'a\r\nb\r\n', { from: 4, insert: 'c' }, 'a\r\nbc\r\n'],
    ['a byte-order mark kept', '\ufeff# T', { from: 4, insert: 'itle' }, '\ufeff# Title'],
    ['everything deleted', 'abc', { from: 0, to: 3 }, ''],
    ['typing into an empty document', '', { from: 0, insert: 'a' }, 'a'],
  ])('%s', (_, text, spec, expected) => {
    const [{ reported, written }] = typeInto(text, [spec]);
    expect(reported).toBe(expected);
    expect(reported).toBe(written);
  });

  it('stays the editor’s text through many edits across long and short pieces', () => {
    const long = Array.from({ length: 4000 }, (_, line) => `line ${line} with some words`).join('\n');
    let seed = 7;
    const random = (below: number) => (seed = (seed * 48271) % 2147483647) % below;
    let length = long.length;
    const edits: ChangeSpec[] = [];
    for (let step = 0; step < 300; step += 1) {
      const from = random(length + 1);
      const to = Math.min(length, from + (step % 5 === 0 ? random(3000) : random(3)));
      const insert = step % 7 === 0 ? 'new words\n'.repeat(random(200)) : 'x '.slice(0, random(3));
      edits.push({ from, to, insert });
      length += insert.length - (to - from);
    }
    for (const { reported, written } of typeInto(long, edits)) expect(reported).toBe(written);
  });
});

describe('the words of a document', () => {
  it('counts as countWords does over the whole text, after each edit too', () => {
    const text = Array.from({ length: 3000 }, (_, line) => (line % 9 === 0 ? '' : `word${line}  and\tmore\u3000words\r`)).join('\n');
    expect(documentWords(Text.of(text.split('\n')))).toBe(countWords(text));
    const edits: ChangeSpec[] = [
      { from: 100, insert: 'split' },
      { from: 50, insert: ' ' },
      { from: 10, to: 2000 },
      { from: 0, insert: 'one\ntwo three\n' },
      { from: 5000, to: 5001 },
    ];
    for (const { doc, written } of typeInto(text, edits)) expect(documentWords(doc)).toBe(countWords(written));
  });
});
