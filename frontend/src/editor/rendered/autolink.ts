// A web address typed into the rendered editor becomes a link once the word ends (a space or
// Enter), and one in pasted text comes in linked, as in other editors; text in code stays text.
import { Extension, InputRule } from '@tiptap/core';
import { Fragment, Slice, type Node as PmNode, type Schema } from '@tiptap/pm/model';
import { Plugin, type Transaction } from '@tiptap/pm/state';

const ADDRESS = /^(?:https?:\/\/[^\s/?#]+\.?[^\s]*|www\.[^\s.]+\.[^\s]+)$/i;

/** A word that is a web address, as {text, href}: trailing punctuation left out, "https://" given to a bare www address. */
export function webAddressIn(word: string): { text: string; href: string } | null {
  let text = word.replace(/[.,;:!?'"*_~]+$/, '');
  // A closing parenthesis belongs to the address only when the address opened it.
  while (text.endsWith(')') && (text.match(/\(/g)?.length ?? 0) < (text.match(/\)/g)?.length ?? 0)) {
    text = text.slice(0, -1).replace(/[.,;:!?'"*_~]+$/, '');
  }
  if (!ADDRESS.test(text) || /^https?:\/\/$/i.test(text)) return null;
  return { text, href: /^www\./i.test(text) ? `https://${text}` : text };
}

/** Links the address that ends at `end` in its text block; false when there is none or it is linked already. */
export function linkAddressBefore(tr: Transaction, end: number): boolean {
  const { doc } = tr;
  const $end = doc.resolve(end);
  const { parent } = $end;
  const { link, code } = doc.type.schema.marks;
  if (!link || !parent.isTextblock || parent.type.spec.code) return false;
  const before = parent.textBetween(0, $end.parentOffset, undefined, '\ufffc');
  const word = /\S+$/.exec(before)?.[0];
  const address = word ? webAddressIn(word) : null;
  if (!word || !address) return false;
  const from = end - word.length;
  const to = from + address.text.length;
  if (doc.rangeHasMark(from, to, link) || (code && doc.rangeHasMark(from, to, code))) return false;
  tr.addMark(from, to, link.create({ href: address.href }));
  return true;
}

const ADDRESS_IN_TEXT = /(?<![\w@./-])(?:https?:\/\/|www\.)[^\s<>]+/gi;

/** A pasted text node cut into pieces, the web addresses in it linked. */
function linkedText(node: PmNode, schema: Schema): PmNode[] {
  const { link, code } = schema.marks;
  if (!link || link.isInSet(node.marks) || (code && code.isInSet(node.marks))) return [node];
  const text = node.text ?? '';
  const pieces: PmNode[] = [];
  let done = 0;
  for (const match of text.matchAll(ADDRESS_IN_TEXT)) {
    const address = webAddressIn(match[0]);
    if (!address) continue;
    if (match.index > done) pieces.push(schema.text(text.slice(done, match.index), node.marks));
    pieces.push(schema.text(address.text, link.create({ href: address.href }).addToSet(node.marks)));
    done = match.index + address.text.length;
  }
  if (done === 0) return [node];
  if (done < text.length) pieces.push(schema.text(text.slice(done), node.marks));
  return pieces;
}

function linkedFragment(fragment: Fragment, schema: Schema, inCode: boolean): Fragment {
  const nodes: PmNode[] = [];
  fragment.forEach((node) => {
    if (node.isText) nodes.push(...(inCode ? [node] : linkedText(node, schema)));
    else nodes.push(node.copy(linkedFragment(node.content, schema, inCode || !!node.type.spec.code)));
  });
  return Fragment.from(nodes);
}

/** The pasted content with the web addresses in its text linked. */
export function linkPastedAddresses(slice: Slice, schema: Schema, intoCode: boolean): Slice {
  return new Slice(linkedFragment(slice.content, schema, intoCode), slice.openStart, slice.openEnd);
}

export const Autolink = Extension.create({
  name: 'mendrelAutolink',
  // Before every other Enter handler: the link is added and Enter then does what it always does.
  priority: 1300,

  addKeyboardShortcuts() {
    return {
      Enter: () => {
        const { state, view } = this.editor;
        if (!state.selection.empty || view.composing) return false;
        const tr = state.tr;
        if (linkAddressBefore(tr, state.selection.from)) view.dispatch(tr);
        return false;
      },
    };
  },

  addProseMirrorPlugins() {
    return [
      new Plugin({
        props: {
          transformPasted: (slice, view) =>
            linkPastedAddresses(slice, view.state.schema, !!view.state.selection.$from.parent.type.spec.code),
        },
      }),
    ];
  },

  addInputRules() {
    return [
      new InputRule({
        find: /\S\s$/,
        // The typed space is in the document already: the word ends before it.
        handler: ({ state, range }) => (linkAddressBefore(state.tr, range.to - 1) ? undefined : null),
        // Backspace then deletes the space as usual; Ctrl+Z takes the link back.
        undoable: false,
      }),
    ];
  },
});
