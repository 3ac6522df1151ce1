// @vitest-environment jsdom
// The plugins that follow the document look again only at what a change touched: after each of a
// series of edits, what they hold must be what a look at the whole document finds.
import { describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import type { Decoration, DecorationSet } from '@tiptap/pm/view';
import { editorWith } from './testEditor';
import { PLACEHOLDER_TEXT, placeholderState } from './placeholder';
import { unresolvedMedia } from './mediaIntake';
import { normaliseDiagrams } from './diagrams';

const DOCUMENT = [
  '# Notes',
  'First paragraph with ![a](media/a.png) inside.',
  '',
  '- a list item',
  '- another',
  'Middle paragraph.',
  '<video src="media/v.mp4" poster="media/p.png"></video>',
  'Last paragraph.',
].join('\n\n');

/** The start of the `index`th top-level block. */
const startOf = (state: EditorState, index: number) => {
  let position = 0;
  for (let at = 0; at < index; at += 1) position += state.doc.child(at).nodeSize;
  return position;
};
const textEnd = (state: EditorState, index: number) => startOf(state, index) + state.doc.child(index).nodeSize - 1;
const image = (state: EditorState, src: string) => state.schema.nodes.image!.create({ src });

/** Edits a user makes, each as the transaction it dispatches. */
const EDITS: [string, (state: EditorState) => Transaction][] = [
  ['types in the middle', (state) => state.tr.insertText('typed ', startOf(state, 4) + 1)],
  ['splits a paragraph (Enter at its end)', (state) => state.tr.split(textEnd(state, 4))],
  ['splits it again', (state) => state.tr.split(textEnd(state, 5))],
  ['types into the new empty paragraph', (state) => state.tr.insertText('x', startOf(state, 5) + 1)],
  ['joins two paragraphs (Backspace at a start)', (state) => state.tr.join(startOf(state, 5))],
  ['deletes a whole block', (state) => state.tr.delete(startOf(state, 0), startOf(state, 1))],
  ['pastes an image with a relative source', (state) => state.tr.insert(startOf(state, 3) + 1, image(state, 'media/new.png'))],
  ['resolves an image', (state) => resolveFirstImage(state)],
  ['makes words bold', (state) => state.tr.addMark(startOf(state, 3) + 1, startOf(state, 3) + 4, state.schema.marks.bold!.create())],
  ['types a mermaid fence run', (state) => state.tr.insertText('```mermaid', startOf(state, 4) + 1)],
  ['closes the fence run', (state) => state.tr.insert(startOf(state, 5), fenceParagraphs(state))],
  ['deletes everything', (state) => state.tr.delete(0, state.doc.content.size)],
  ['types into the empty document', (state) => state.tr.insertText('again', 1)],
];

function resolveFirstImage(state: EditorState): Transaction {
  let at = -1;
  state.doc.descendants((node, position) => {
    if (at < 0 && node.type.name === 'image') at = position;
    return at < 0;
  });
  const node = state.doc.nodeAt(at)!;
  return state.tr.setNodeMarkup(at, undefined, { ...node.attrs, resolvedSrc: 'mendrel-asset://localhost/x.png' });
}

function fenceParagraphs(state: EditorState) {
  const { paragraph } = state.schema.nodes;
  return [paragraph!.create(null, state.schema.text('graph TD')), paragraph!.create(null, state.schema.text('```'))];
}

const plugin = (editor: Editor, key: string) =>
  editor.state.plugins.find((candidate) => (candidate as unknown as { key: string }).key.startsWith(key))!;
const described = (set: DecorationSet) =>
  set.find().map((found: Decoration) => [found.from, found.to, (found as unknown as { type: { attrs: unknown } }).type.attrs]);

describe('plugin state followed through edits', () => {
  it('matches the state found from the whole document after each edit', () => {
    const editor = editorWith(DOCUMENT);
    const diagrams = new Map<string, number>();
    for (const [what, edit] of EDITS) {
      const tr = edit(editor.state);
      editor.view.dispatch(tr.setSelection(TextSelection.atStart(tr.doc)));
      const { state } = editor;
      const placeholders = plugin(editor, 'mendrelPlaceholder').getState(state) as ReturnType<typeof placeholderState>;
      const scratch = placeholderState(state.doc);
      expect([what, described(placeholders.decorations), placeholders.documentEmpty]).toEqual([
        what,
        described(scratch.decorations),
        scratch.documentEmpty,
      ]);
      expect([what, plugin(editor, 'mendrelUnresolvedMedia').getState(state)]).toEqual([what, unresolvedMedia(state.doc)]);
      // Diagrams found in the changed blocks leave none for a pass over the whole document.
      expect([what, normaliseDiagrams(state)]).toEqual([what, null]);
      diagrams.set(what, editor.view.dom.querySelectorAll('.mendrel-mermaid-node').length);
    }
    // The edits did reach the cases they name.
    expect([diagrams.get('types a mermaid fence run'), diagrams.get('closes the fence run')]).toEqual([0, 1]);
    expect(editor.view.dom.querySelector('p.is-editor-empty')).toBeNull();
  });

  it('shows the hint in an empty document only', () => {
    const editor = editorWith('Text\n\n');
    const hinted = () =>
      [...editor.view.dom.querySelectorAll('[data-placeholder]')].map((node) => [node.className, node.getAttribute('data-placeholder')]);
    editor.view.dispatch(editor.state.tr.insert(editor.state.doc.content.size, editor.state.schema.nodes.paragraph!.create()));
    expect(hinted()).toEqual([]);
    editor.view.dispatch(editor.state.tr.delete(0, editor.state.doc.child(0).nodeSize));
    expect(hinted()).toEqual([['is-empty is-editor-empty', PLACEHOLDER_TEXT]]);
    editor.view.dispatch(editor.state.tr.insertText('a', 1));
    expect(hinted()).toEqual([]);
  });
});
