// Keys and typed shortcuts of everyday writing: marks, headings, lists, quotes, rules, breaks.
import { Extension, markInputRule, nodeInputRule, textblockTypeInputRule, wrappingInputRule, type Editor } from '@tiptap/core';
import { calloutFromTypedQuote } from './typedBlocks';

function insertHardBreak(editor: Editor): boolean {
  return editor.commands.command(({ tr, state, dispatch }) => {
    if (dispatch) tr.replaceSelectionWith(state.schema.nodes.hardBreak!.create()).scrollIntoView();
    return true;
  });
}

function inTableCell(editor: Editor): boolean {
  const { $from } = editor.state.selection;
  for (let depth = $from.depth; depth > 0; depth -= 1) {
    const role = $from.node(depth).type.spec.tableRole as string | undefined;
    if (role === 'cell' || role === 'header_cell') return true;
  }
  return false;
}

/**
 * Enter in a heading: the text after the cursor goes on as a paragraph. At the start of a
 * heading with text, the heading moves down under a new empty paragraph and stays a heading.
 */
function splitHeading(editor: Editor): boolean {
  const tr = editor.state.tr.deleteSelection();
  const { $from } = tr.selection;
  const paragraph = editor.schema.nodes.paragraph!;
  if ($from.parentOffset === 0 && $from.parent.content.size > 0) tr.insert($from.before(), paragraph.create());
  else tr.split($from.pos, 1, [{ type: paragraph }]);
  editor.view.dispatch(tr.scrollIntoView());
  return true;
}

/** The item type around the cursor, for list keys. */
function listItemAround(editor: Editor): 'listItem' | 'taskItem' | null {
  const { $from } = editor.state.selection;
  for (let depth = $from.depth; depth > 0; depth -= 1) {
    const name = $from.node(depth).type.name;
    if (name === 'listItem' || name === 'taskItem') return name;
  }
  return null;
}

export const WritingBehaviour = Extension.create({
  name: 'mendrelWritingBehavior',
  priority: 900,

  addKeyboardShortcuts() {
    const editor = this.editor;
    const toggle = (mark: string) => () => editor.commands.toggleMark(mark);
    return {
      'Mod-b': toggle('bold'),
      'Mod-i': toggle('italic'),
      'Mod-u': toggle('underline'),
      'Mod-Shift-s': toggle('strike'),
      'Mod-Shift-x': toggle('strike'),
      'Mod-e': toggle('code'),
      'Mod-Shift-h': toggle('highlight'),
      'Mod-Enter': () => insertHardBreak(editor),
      'Shift-Enter': () => !inTableCell(editor) && insertHardBreak(editor),
      Enter: () => {
        if (editor.view.composing) return false;
        const { $from, empty } = editor.state.selection;
        const item = listItemAround(editor);
        if (item) return editor.commands.splitListItem(item);
        if ($from.parent.type.name === 'heading') return splitHeading(editor);
        // An empty line inside a quote leaves the quote, or ends a typed callout.
        if (
          empty &&
          $from.parent.isTextblock &&
          $from.parent.content.size === 0 &&
          $from.depth > 1 &&
          $from.node(-1).type.name === 'blockquote'
        ) {
          return calloutFromTypedQuote(editor) || editor.commands.lift('blockquote');
        }
        return false;
      },
      Backspace: () => {
        const { $from, empty } = editor.state.selection;
        if (!empty || $from.parentOffset !== 0) return false;
        if ($from.parent.type.name === 'heading') return editor.commands.setNode('paragraph');
        if ($from.parent.content.size === 0 && $from.depth > 1 && $from.node(-1).type.name === 'blockquote') {
          return editor.commands.lift('blockquote');
        }
        return false;
      },
      // The focus stays in the editor: Tab does what it does in a list (and a table) or nothing.
      Tab: () => {
        const item = listItemAround(editor);
        if (item) editor.commands.sinkListItem(item);
        return true;
      },
      'Shift-Tab': () => {
        const item = listItemAround(editor);
        if (item) editor.commands.liftListItem(item);
        return true;
      },
    };
  },

  addInputRules() {
    const { nodes, marks } = this.editor.schema;
    return [
      textblockTypeInputRule({ find: /^(#{1,6})\s$/, type: nodes.heading!, getAttributes: (match) => ({ level: match[1]!.length }) }),
      wrappingInputRule({ find: /^\s*>\s$/, type: nodes.blockquote! }),
      wrappingInputRule({ find: /^\s*([-+*])\s$/, type: nodes.bulletList! }),
      wrappingInputRule({
        find: /^(\d+)\.\s$/,
        type: nodes.orderedList!,
        getAttributes: (match) => ({ start: Number(match[1]) }),
        joinPredicate: (match, node) => node.childCount + (node.attrs.start as number) === Number(match[1]),
      }),
      nodeInputRule({ find: /^(?:---|—-|___\s|\*\*\*\s)$/, type: nodes.horizontalRule! }),
      markInputRule({ find: /(?:^|\s)(\*\*(?!\s+\*\*)((?:[^*]+))\*\*(?!\s+\*\*))$/, type: marks.bold! }),
      markInputRule({ find: /(?:^|\s)(__(?!\s+__)((?:[^_]+))__(?!\s+__))$/, type: marks.bold! }),
      markInputRule({ find: /(?:^|\s)(\*(?!\s+\*)((?:[^*]+))\*(?!\s+\*))$/, type: marks.italic! }),
      markInputRule({ find: /(?:^|\s)(_(?!\s+_)((?:[^_]+))_(?!\s+_))$/, type: marks.italic! }),
      markInputRule({ find: /(?:^|\s)(~~(?!\s+~~)((?:[^~]+))~~(?!\s+~~))$/, type: marks.strike! }),
      markInputRule({ find: /(?:^|\s)(==(?!\s+==)((?:[^=]+))==(?!\s+==))$/, type: marks.highlight! }),
      markInputRule({ find: /(?:^|\s)(\+\+(?!\s+\+\+)((?:[^+]+))\+\+(?!\s+\+\+))$/, type: marks.underline! }),
      markInputRule({ find: /(^|[^`])`([^`]+)`(?!`)$/, type: marks.code! }),
    ];
  },
});
