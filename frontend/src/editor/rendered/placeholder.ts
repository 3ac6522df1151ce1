// The hint of an empty document. Every empty top-level text block carries the class "is-empty"
// and the hint in `data-placeholder`, and in an empty document also "is-editor-empty" (the style
// sheet shows the hint there). A change looks again only at the blocks it touched, unless it
// makes the document empty or not.
import { Extension } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { changedTopLevelBlocks, type TopLevelBlock } from './changedBlocks';

export const PLACEHOLDER_TEXT = 'Start writing in Markdown, or type / to use commands.';

export interface PlaceholderState {
  decorations: DecorationSet;
  documentEmpty: boolean;
}

/** Whether a node holds nothing: no text and no leaf, however deep. */
function isEmptyNode(node: PmNode): boolean {
  if (node.isText) return node.text === '';
  if (node.isAtom || node.isLeaf) return false;
  for (let index = 0; index < node.childCount; index += 1) if (!isEmptyNode(node.child(index))) return false;
  return true;
}

function hints(blocks: Iterable<TopLevelBlock>, documentEmpty: boolean): Decoration[] {
  const found: Decoration[] = [];
  for (const { node, start } of blocks) {
    if (!node.isTextblock || !isEmptyNode(node)) continue;
    const attributes = { class: documentEmpty ? 'is-empty is-editor-empty' : 'is-empty', 'data-placeholder': PLACEHOLDER_TEXT };
    found.push(Decoration.node(start, start + node.nodeSize, attributes));
  }
  return found;
}

/** The hints of `doc`, every block looked at. */
export function placeholderState(doc: PmNode): PlaceholderState {
  const blocks: TopLevelBlock[] = [];
  doc.forEach((node, start, index) => blocks.push({ node, start, index }));
  const documentEmpty = isEmptyNode(doc);
  return { decorations: DecorationSet.create(doc, hints(blocks, documentEmpty)), documentEmpty };
}

/** The hints after `tr`: mapped, and found again in the top-level blocks it changed. */
export function nextPlaceholderState(tr: Transaction, previous: PlaceholderState): PlaceholderState {
  if (!tr.docChanged) return previous;
  const { doc } = tr;
  const documentEmpty = isEmptyNode(doc);
  if (documentEmpty !== previous.documentEmpty) return placeholderState(doc);
  let decorations = previous.decorations.map(tr.mapping, doc);
  const blocks = changedTopLevelBlocks(tr);
  for (const { node, start } of blocks) {
    const end = start + node.nodeSize;
    decorations = decorations.remove(decorations.find(start, end).filter((found) => found.from >= start && found.to <= end));
  }
  return { decorations: decorations.add(doc, hints(blocks, documentEmpty)), documentEmpty };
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
