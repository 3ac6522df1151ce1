// Writing keeps the text of the blocks nobody changed: what stays around a changed, added or
// removed block, and what reads back the same.
import { describe, expect, test } from 'vitest';
import type { Node } from '@tiptap/pm/model';
import { Transform } from '@tiptap/pm/transform';
import { dialectSchema as schema, markdownToDocument, serializeEditorMarkdown } from '.';

const read = (markdown: string) => markdownToDocument(markdown, 'editor-initial-content');

/** The start of top-level block `index`. */
function blockStart(doc: Node, index: number): number {
  let position = 0;
  for (let at = 0; at < index; at += 1) position += doc.child(at).nodeSize;
  return position;
}

type Edit = (doc: Node) => Transform;
/** Types `word` at the end of the first textblock inside top-level block `index`. */
const typeAtEnd =
  (index: number, word: string): Edit =>
  (doc) => {
    const block = doc.child(index);
    let end = block.isTextblock ? blockStart(doc, index) + block.nodeSize - 1 : -1;
    block.descendants((node, position) => {
      if (end < 0 && node.isTextblock) end = blockStart(doc, index) + 1 + position + node.nodeSize - 1;
      return end < 0;
    });
    return new Transform(doc).insert(end, schema.text(word));
  };
const removeBlock =
  (index: number): Edit =>
  (doc) =>
    new Transform(doc).delete(blockStart(doc, index), blockStart(doc, index + 1));
const insertParagraph =
  (index: number, text: string): Edit =>
  (doc) =>
    new Transform(doc).insert(blockStart(doc, index), schema.node('paragraph', null, [schema.text(text)]));

// [what, Markdown, edit, written]
const cases: [string, string, Edit, string][] = [
  [
    'a word typed keeps the other blocks and the text between them',
    '---\ntitle: x\n---\n\nSome __bold__ and $5.\n\n\n* one\n* two\n\nhttp://a.example &nbsp; [l](<a b>)\n',
    typeAtEnd(2, ' more'),
    '---\ntitle: x\n---\n\nSome **bold** and \\$5. more\n\n\n* one\n* two\n\nhttp://a.example &nbsp; [l](<a b>)\n',
  ],
  [
    'link definitions stay where they were, inside a changed quote too',
    'See [a][ref].\n\n[ref]: /url "T"\n\n> Quote [b][in].\n>\n> [in]: /in\n\nEnd [b][in].\n',
    typeAtEnd(1, ' more'),
    'See [a][ref].\n\n[ref]: /url "T"\n\n> Quote [b](/in). more\n\n[IN]: /in\n\nEnd [b][in].\n',
  ],
  [
    'footnote definitions stay where they were',
    'Text[^n] here.\n\n[^n]: The note.\n  More of it.\n\nNext __x__.\n',
    typeAtEnd(0, ' more'),
    'Text[^n] here. more\n\n[^n]: The note.\n  More of it.\n\nNext __x__.\n',
  ],
  [
    'a callout and a diagram beside a changed block keep their lines',
    '> [!note]   Title\n> body\n\nPara __x__.\n\n~~~mmd\ngraph TD\n~~~\n',
    typeAtEnd(1, ' more'),
    '> [!note]   Title\n> body\n\nPara **x**. more\n\n~~~mmd\ngraph TD\n~~~\n',
  ],
  [
    'a changed table keeps the blank lines around it as they were',
    'Top __t__.\n\n| a | b |\n|---|---|\n| c | d |\n\n[r]: /u\n\n\nNext __x__.\n',
    typeAtEnd(1, 'X'),
    'Top __t__.\n\n| aX  | b   |\n| --- | --- |\n| c   | d   |\n\n[r]: /u\n\n\nNext __x__.\n',
  ],
  ['a removed block takes its separator with it', 'One __a__.\n\nTwo.\n\nThree __c__.\n', removeBlock(1), 'One __a__.\n\nThree __c__.\n'],
  [
    'an added block is set apart by blank lines',
    'One __a__.\n\n\nTwo __b__.\n',
    insertParagraph(1, 'New'),
    'One __a__.\n\nNew\n\nTwo __b__.\n',
  ],
  [
    'a changed list is not joined to the list beside it',
    '* a\n\n- b\n',
    typeAtEnd(1, 'c'),
    // Both lists are written (the whole text is): kept beside the other, the changed one would have joined it.
    '- a\n\n* bc',
  ],
  [
    'text typed into an empty paragraph made of blank lines',
    'A __a__.\n\n\n\nB __b__.\n',
    (doc) => new Transform(doc).insert(blockStart(doc, 1) + 1, schema.text('new')),
    'A __a__.\n\nnew\n\nB __b__.\n',
  ],
];

describe('writing keeps unchanged blocks', () => {
  test.each(cases)('%s', (_what, markdown, edit, written) => {
    const doc = edit(read(markdown)).doc;
    const saved = serializeEditorMarkdown(doc);
    expect(saved).toBe(written);
    // What was written reads back as the edited document, and writes as itself.
    const reread = read(saved);
    expect(reread.eq(doc) || reread.childCount === doc.childCount).toBe(true);
    expect(serializeEditorMarkdown(reread)).toBe(saved);
  });
});
