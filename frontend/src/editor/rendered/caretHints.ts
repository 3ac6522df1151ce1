// What the caret tells while typing Markdown: a paragraph holding a bare fence line shows muted as
// a hint of the code block it will open, and where typed text comes out slanted (italic, a quote,
// a fence line) the caret slants too, drawn by the editor in place of the native one.
import { Extension } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { changedRanges } from './changedBlocks';

const FENCE_HINT_LINE = /^(`{3}|~{3})\s*[A-Za-z0-9_+#.-]*\s*$/;
const ITALIC = 'italic';

const isFenceHint = (node: PmNode) =>
  node.type.name === 'paragraph' && /^[`~]/.test(node.firstChild?.text ?? '') && FENCE_HINT_LINE.test(node.textContent);

/** The hints of the top-level paragraphs (only there do fence lines become blocks) that touch `from` to `to`. */
function fenceHintsBetween(doc: PmNode, from: number, to: number): Decoration[] {
  const hints: Decoration[] = [];
  doc.nodesBetween(Math.max(0, from - 1), Math.min(doc.content.size, to + 1), (node, position) => {
    if (isFenceHint(node)) hints.push(Decoration.node(position, position + node.nodeSize, { class: 'mendrel-markdown-fence-hint' }));
    return false;
  });
  return hints;
}

/** The hints after a change, found again only in the blocks it touched: a keystroke costs the same in a long document. */
function nextFenceHints(tr: Transaction, hints: DecorationSet): DecorationSet {
  let next = hints.map(tr.mapping, tr.doc);
  for (const { from, to } of changedRanges(tr)) next = next.remove(next.find(from, to)).add(tr.doc, fenceHintsBetween(tr.doc, from, to));
  return next;
}

const fenceHintsKey = new PluginKey<DecorationSet>('mendrelFenceHints');

/** Whether the caret writes slanted text: inside a fence line or a quote, or with italic active. */
export function caretIsItalic(state: EditorState): boolean {
  const { selection, storedMarks } = state;
  if (!selection.empty) return false;
  const { $from } = selection;
  if ($from.depth === 1 && isFenceHint($from.parent)) return true;
  for (let depth = $from.depth; depth > 0; depth -= 1) if ($from.node(depth).type.name === 'blockquote') return true;
  const italic = (marks: readonly { type: { name: string } }[] | null | undefined) =>
    marks?.some((mark) => mark.type.name === ITALIC) === true;
  return italic(storedMarks) || italic($from.marks()) || italic($from.nodeBefore?.marks) || italic($from.nodeAfter?.marks);
}

function slantedCaret(): HTMLElement {
  const caret = document.createElement('span');
  caret.className = 'mendrel-italic-caret';
  caret.setAttribute('aria-hidden', 'true');
  return caret;
}

export const CaretHints = Extension.create({
  name: 'mendrelCaretHints',
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: fenceHintsKey,
        state: {
          init: (_config, state) => DecorationSet.create(state.doc, fenceHintsBetween(state.doc, 0, state.doc.content.size)),
          apply: (tr, hints) => (tr.docChanged ? nextFenceHints(tr, hints) : hints),
        },
        props: {
          attributes: (state): Record<string, string> => (caretIsItalic(state) ? { 'data-mendrel-italic-caret': 'true' } : {}),
          decorations(state) {
            const hints = fenceHintsKey.getState(state)!;
            if (!caretIsItalic(state)) return hints;
            const caret = Decoration.widget(state.selection.head, slantedCaret, {
              key: 'mendrel-italic-caret',
              side: -1,
              ignoreSelection: true,
            });
            return hints.add(state.doc, [caret]);
          },
        },
      }),
    ];
  },
});
