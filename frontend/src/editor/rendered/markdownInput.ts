// Markdown typed into the rendered editor: fences, math, diagrams, task items and links turn
// into what they stand for, on Enter or as they are typed.
import { Extension, InputRule, type Editor } from '@tiptap/core';
import { TextSelection, NodeSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Fragment, type Node as PmNode, type ResolvedPos } from '@tiptap/pm/model';
import { footnotesFromTypedDefinitions, typedDefinitionsPlugin } from './typedBlocks';

const FENCE_LINE = /^(`{3}|~{3})\s*([A-Za-z0-9_+#.-]*)\s*$/;
const DIAGRAM_LANGUAGE = /^(?:mermaid|mmd)$/i;

/** The cursor at the end of a paragraph directly under the document, or null. */
export function topLevelParagraphEnd(state: EditorState): { paragraph: PmNode; start: number; end: number } | null {
  const { $from, empty } = state.selection;
  if (!empty || $from.depth !== 1 || $from.parent.type.name !== 'paragraph') return null;
  if ($from.parentOffset !== $from.parent.content.size) return null;
  return { paragraph: $from.parent, start: $from.before(), end: $from.after() };
}

/** The paragraph's content before offset `cut`, marks and inline nodes kept, white space at its end trimmed. */
export function contentBefore(paragraph: PmNode, cut: number): Fragment {
  const nodes: PmNode[] = [];
  paragraph.content.cut(0, cut).forEach((node) => nodes.push(node));
  while (nodes.length > 0 && nodes[nodes.length - 1]!.isText) {
    const last = nodes.pop()!;
    const kept = last.text!.trimEnd();
    if (kept !== '') {
      nodes.push(last.type.schema.text(kept, last.marks));
      break;
    }
  }
  return Fragment.from(nodes);
}

/** The paragraph's text with every inline leaf as one character, so that indices are offsets into it. */
export function paragraphText(paragraph: PmNode): string {
  return paragraph.textBetween(0, paragraph.content.size, undefined, '\ufffc');
}

/** Replaces the blocks from `start` to `end` with `node` and an empty paragraph, keeping the content before it. */
export function replaceWithBlock(
  tr: Transaction,
  start: number,
  end: number,
  node: PmNode,
  before: Fragment,
  select: 'node' | 'inside' | 'after',
): Transaction {
  const { schema } = tr.doc.type;
  const blocks: PmNode[] = [];
  if (before.size > 0) blocks.push(schema.nodes.paragraph!.create(null, before));
  blocks.push(node, schema.nodes.paragraph!.create());
  tr.replaceWith(start, end, blocks);
  const nodeStart = start + (blocks.length === 3 ? blocks[0]!.nodeSize : 0);
  if (select === 'node') tr.setSelection(NodeSelection.create(tr.doc, nodeStart));
  else if (select === 'inside') tr.setSelection(TextSelection.near(tr.doc.resolve(nodeStart + 1)));
  else tr.setSelection(TextSelection.create(tr.doc, nodeStart + node.nodeSize + 1));
  return tr.scrollIntoView();
}

/** Inserts an empty diagram in place of the paragraph ending at the cursor; the text before `cut` stays above it. */
export function insertDiagramAtParagraph(editor: Editor, cut: number): boolean {
  const found = topLevelParagraphEnd(editor.state);
  if (!found) return false;
  const diagram = editor.schema.nodes.mendrelMermaid!.create({ code: '' });
  const before = contentBefore(found.paragraph, cut);
  editor.view.dispatch(replaceWithBlock(editor.state.tr, found.start, found.end, diagram, before, 'node'));
  return true;
}

function mermaidCommand(editor: Editor): boolean {
  const found = topLevelParagraphEnd(editor.state);
  if (!found || editor.view.composing) return false;
  const text = paragraphText(found.paragraph);
  if (text.trim() === '/mermaid') return insertDiagramAtParagraph(editor, 0);
  const match = /\s\/mermaid$/.exec(text);
  return match ? insertDiagramAtParagraph(editor, match.index) : false;
}

function fenceLine(editor: Editor): boolean {
  const found = topLevelParagraphEnd(editor.state);
  if (!found || editor.view.composing || found.paragraph.childCount > 1) return false;
  const match = FENCE_LINE.exec(found.paragraph.textContent);
  if (!match) return false;
  const language = match[2]!;
  if (DIAGRAM_LANGUAGE.test(language)) return insertDiagramAtParagraph(editor, 0);
  const code = editor.schema.nodes.codeBlock!.create({ language: language ? language.toLowerCase() : null });
  const tr = editor.state.tr.replaceWith(found.start, found.end, code);
  editor.view.dispatch(tr.setSelection(TextSelection.create(tr.doc, found.start + 1)).scrollIntoView());
  return true;
}

/** "$$" on its own paragraph, closing a run of paragraphs opened by another "$$", becomes block math. */
function mathBlock(editor: Editor): boolean {
  const found = topLevelParagraphEnd(editor.state);
  if (!found || editor.view.composing || found.paragraph.textContent.trim() !== '$$') return false;
  const { doc } = editor.state;
  const index = editor.state.selection.$from.index(0);
  const lines: string[] = [];
  for (let back = index - 1; back >= 0; back -= 1) {
    const block = doc.child(back);
    if (block.type.name !== 'paragraph') return false;
    if (block.textContent.trim() === '$$') {
      const latex = lines.reverse().join('\n').trim();
      if (latex === '') return false;
      let start = 0;
      for (let i = 0; i < back; i += 1) start += doc.child(i).nodeSize;
      const math = editor.schema.nodes.blockMath!.create({ latex });
      editor.view.dispatch(replaceWithBlock(editor.state.tr, start, found.end, math, Fragment.empty, 'after'));
      return true;
    }
    lines.push(block.textContent);
  }
  return false;
}

/** Whether a position is in the first paragraph of a bullet list's item. */
function bulletItemStart($from: ResolvedPos): boolean {
  return (
    $from.depth >= 3 &&
    $from.parent.type.name === 'paragraph' &&
    $from.index(-1) === 0 &&
    $from.node(-1).type.name === 'listItem' &&
    $from.node(-2).type.name === 'bulletList'
  );
}

/**
 * Makes the bullet item around `$from` a task item whose first paragraph is `first`: the items
 * before and after it stay bullet lists of their own around a one-item task list.
 */
function turnIntoTask(tr: Transaction, $from: ResolvedPos, checked: boolean, first: PmNode): void {
  const { nodes } = tr.doc.type.schema;
  const list = $from.node(-2);
  const index = $from.index(-2);
  const item = $from.node(-1);
  const children: PmNode[] = [first];
  item.forEach((child, _offset, childIndex) => {
    if (childIndex > 0) children.push(child);
  });
  const items = (from: number, to: number) => {
    const kept: PmNode[] = [];
    for (let i = from; i < to; i += 1) kept.push(list.child(i));
    return kept;
  };
  const before = items(0, index);
  const after = items(index + 1, list.childCount);
  const blocks = [
    ...(before.length > 0 ? [list.type.create(list.attrs, before)] : []),
    nodes.taskList!.create(null, nodes.taskItem!.create({ checked }, children)),
    ...(after.length > 0 ? [list.type.create(list.attrs, after)] : []),
  ];
  const start = $from.before(-2);
  tr.replaceWith(start, $from.after(-2), blocks);
  const taskListStart = start + (before.length > 0 ? blocks[0]!.nodeSize : 0);
  // Inside the task list, its item and the item's paragraph.
  tr.setSelection(TextSelection.create(tr.doc, taskListStart + 3));
}

export const MermaidCommandInput = Extension.create({
  name: 'mendrelMermaidCommandInput',
  priority: 1100,
  addKeyboardShortcuts() {
    return { Enter: () => mermaidCommand(this.editor) };
  },
});

export const MarkdownInput = Extension.create({
  name: 'mendrelMarkdownInput',
  priority: 950,

  addKeyboardShortcuts() {
    return { Enter: () => fenceLine(this.editor) || mathBlock(this.editor) || footnotesFromTypedDefinitions(this.editor) };
  },

  addProseMirrorPlugins() {
    return [typedDefinitionsPlugin()];
  },

  addInputRules() {
    const { nodes, marks } = this.editor.schema;
    const topLevel = (state: EditorState, from: number) => {
      const $from = state.doc.resolve(from);
      return $from.depth === 1 && $from.parent.type.name === 'paragraph';
    };
    return [
      new InputRule({
        find: /^(`{3}|~{3})\s*(mermaid|mmd)$/i,
        handler: ({ state, range }) => {
          if (!topLevel(state, range.from)) return null;
          const $from = state.doc.resolve(range.from);
          replaceWithBlock(state.tr, $from.before(), $from.after(), nodes.mendrelMermaid!.create({ code: '' }), Fragment.empty, 'node');
        },
      }),
      new InputRule({
        find: /^(?:`{3}([A-Za-z][A-Za-z0-9_+#.-]*)|~{3}([a-z]*))\s$/,
        handler: ({ state, range, match }) => {
          const $from = state.doc.resolve(range.from);
          if ($from.parent.type.name !== 'paragraph') return null;
          const language = (match[1] ?? match[2] ?? '').toLowerCase() || null;
          state.tr.delete(range.from, range.to).setBlockType(range.from, range.from, nodes.codeBlock!, { language });
        },
      }),
      new InputRule({
        find: /^\$\$([^$]+)\$\$$/,
        handler: ({ state, range, match }) => {
          if (!topLevel(state, range.from)) return null;
          const $from = state.doc.resolve(range.from);
          // Only a paragraph holding the "$$" run alone.
          if ($from.parent.textContent.length !== range.to - range.from) return null;
          replaceWithBlock(
            state.tr,
            $from.before(),
            $from.after(),
            nodes.blockMath!.create({ latex: match[1]!.trim() }),
            Fragment.empty,
            'after',
          );
        },
      }),
      new InputRule({
        find: /(?:^|[^$])(\$([^$\s](?:[^$]*[^$\s])?)\$)$/,
        handler: ({ state, range, match }) => {
          const start = range.to - match[1]!.length;
          state.tr.replaceWith(start, range.to, nodes.inlineMath!.create({ latex: match[2]!.trim() }));
        },
      }),
      new InputRule({
        find: /(?:^|[^!])\[([^\]]+)\]\(\s*([^\s)]+)(?:\s+"([^"]*)")?\s*\)$/,
        handler: ({ state, range, match }) => {
          const whole = match[0]!;
          const start = range.from + (whole.startsWith('[') ? 0 : 1);
          const target = match[2]!.trim();
          const href = /^[a-z][a-z0-9+.-]*:/i.test(target) || /^[/#?]/.test(target) ? target : `https://${target}`;
          const link = marks.link!.create({ href, title: match[3] ?? null });
          state.tr.replaceWith(start, range.to, state.schema.text(match[1]!, [link])).removeStoredMark(marks.link!);
        },
      }),
      new InputRule({
        find: /^\[([ xX])\]\s$/,
        handler: ({ state, range, match }) => {
          const $from = state.doc.resolve(range.from);
          const checked = match[1] !== ' ';
          const rest = nodes.paragraph!.create(null, $from.parent.content.cut(range.to - $from.start()));
          if (topLevel(state, range.from)) {
            const item = nodes.taskItem!.create({ checked }, rest);
            const tr = state.tr.replaceWith($from.before(), $from.after(), nodes.taskList!.create(null, item));
            tr.setSelection(TextSelection.create(tr.doc, $from.before() + 3));
            return;
          }
          if (!bulletItemStart($from)) return null;
          turnIntoTask(state.tr, $from, checked, rest);
        },
      }),
    ];
  },
});
