// The hint of an empty document: there, every empty top-level text block carries the classes
// "is-empty is-editor-empty" and the hint in `data-placeholder` (the style sheet shows it on the
// first). A document with any text has no hints, which the style sheet would not show anyway:
// the editor's top level then holds no decorations, which would make it look at each of its
// blocks' decorations on every keystroke.
import { Extension } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';

export const PLACEHOLDER_TEXT = 'Start writing in Markdown, or type / to use commands.';

export interface PlaceholderState {
  decorations: DecorationSet;
  documentEmpty: boolean;
}

/** Whether a node holds nothing: no text and no leaf, however deep. Stops at the first thing found. */
function isEmptyNode(node: PmNode): boolean {
  if (node.isText) return node.text === '';
  if (node.isAtom || node.isLeaf) return false;
  for (let index = 0; index < node.childCount; index += 1) if (!isEmptyNode(node.child(index))) return false;
  return true;
}

/** The hints of `doc`. */
export function placeholderState(doc: PmNode): PlaceholderState {
  if (!isEmptyNode(doc)) return { decorations: DecorationSet.empty, documentEmpty: false };
  const hints: Decoration[] = [];
  doc.forEach((node, start) => {
    if (node.isTextblock)
      hints.push(
        Decoration.node(start, start + node.nodeSize, { class: 'is-empty is-editor-empty', 'data-placeholder': PLACEHOLDER_TEXT }),
      );
  });
  return { decorations: DecorationSet.create(doc, hints), documentEmpty: true };
}

/** The hints after `tr`: none while the document has text, so most changes cost one look at its first block. */
export function nextPlaceholderState(tr: Transaction, previous: PlaceholderState): PlaceholderState {
  if (!tr.docChanged) return previous;
  return !previous.documentEmpty && !isEmptyNode(tr.doc) ? previous : placeholderState(tr.doc);
}

const placeholderKey = new PluginKey<PlaceholderState>('mendrelPlaceholder');

/** The hint in an editable editor; an editor that only shows a document has none. */
export const Placeholder = Extension.create({
  name: 'mendrelPlaceholder',
  addProseMirrorPlugins() {
    const { editor } = this;
    return [
      new Plugin<PlaceholderState>({
        key: placeholderKey,
        state: {
          init: (_config, state) => placeholderState(state.doc),
          apply: (tr, previous) => nextPlaceholderState(tr, previous),
        },
        props: {
          decorations: (state) => (editor.isEditable ? placeholderKey.getState(state)!.decorations : DecorationSet.empty),
        },
      }),
    ];
  },
});
