// Table keys: a typed pipe row becomes a table; inside a table, keys move through and grow it.
import { Extension, type Editor } from '@tiptap/core';
import { Selection, TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import type { Node as PmNode, ResolvedPos } from '@tiptap/pm/model';
import { addColumnAfter, addColumnBefore, addRowAfter, addRowBefore, goToNextCell, TableMap } from '@tiptap/pm/tables';
import { topLevelParagraphEnd } from './markdownInput';

/** The cells of a typed row "| a | b |": at least two, none empty; a backslash keeps the next character. */
export function pipeRowCells(text: string): string[] | null {
  const trimmed = text.trim();
  if (trimmed.length < 2 || !trimmed.startsWith('|') || !trimmed.endsWith('|')) return null;
  const cells: string[] = [];
  let current = '';
  for (let index = 1; index < trimmed.length; index += 1) {
    const char = trimmed[index]!;
    if (char === '\\' && index + 1 < trimmed.length) {
      current += trimmed[++index];
    } else if (char === '|') {
      cells.push(current.trim());
      current = '';
    } else {
      current += char;
    }
  }
  return cells.length >= 2 && cells.every((cell) => cell !== '') ? cells : null;
}

interface CellContext {
  table: PmNode;
  tableStart: number;
  map: TableMap;
  row: number;
  column: number;
  cellDepth: number;
}

/** The table cell holding the cursor, when it spans one row and one column. */
function cellAround($pos: ResolvedPos): CellContext | null {
  for (let depth = $pos.depth; depth > 0; depth -= 1) {
    const role = $pos.node(depth).type.spec.tableRole as string | undefined;
    if (role !== 'cell' && role !== 'header_cell') continue;
    const cell = $pos.node(depth);
    if ((cell.attrs.colspan as number) !== 1 || (cell.attrs.rowspan as number) !== 1) return null;
    const table = $pos.node(depth - 2);
    const tableStart = $pos.start(depth - 2);
    const map = TableMap.get(table);
    const rect = map.findCell($pos.before(depth) - tableStart);
    return { table, tableStart, map, row: rect.top, column: rect.left, cellDepth: depth };
  }
  return null;
}

/** A text position inside the cell at row and column of the (possibly changed) table at `tableStart`. */
export function cellTextPosition(doc: PmNode, tableStart: number, row: number, column: number): Selection {
  const table = doc.resolve(tableStart).parent;
  const map = TableMap.get(table);
  const cellPos = tableStart + map.map[Math.min(row, map.height - 1) * map.width + Math.min(column, map.width - 1)]!;
  return Selection.near(doc.resolve(cellPos + 1));
}

export function runTableCommand(
  editor: Editor,
  command: (state: EditorState, dispatch: (tr: Transaction) => void) => boolean,
  moveTo: (cell: CellContext) => [number, number],
): boolean {
  const cell = cellAround(editor.state.selection.$from);
  if (!cell) return false;
  let done: Transaction | null = null;
  if (!command(editor.state, (tr) => (done = tr)) || !done) return false;
  const tr: Transaction = done;
  const [row, column] = moveTo(cell);
  editor.view.dispatch(tr.setSelection(cellTextPosition(tr.doc, cell.tableStart, row, column)).scrollIntoView());
  return true;
}

/** Tab and Shift+Tab move between cells; Tab in the last cell adds a row and moves into it. */
function nextCell(editor: Editor, direction: 1 | -1): boolean {
  const cell = cellAround(editor.state.selection.$from);
  if (!cell) return false;
  if (goToNextCell(direction)(editor.state, (tr) => editor.view.dispatch(tr))) return true;
  if (direction === -1) return true;
  return runTableCommand(editor, addRowAfter, (current) => [current.map.height, 0]);
}

function emptySelectionInCellParagraph(editor: Editor): CellContext | null {
  const { selection } = editor.state;
  if (!selection.empty || editor.view.composing || selection.$from.parent.type.name !== 'paragraph') return null;
  return cellAround(selection.$from);
}

function typedTable(editor: Editor): boolean {
  const found = topLevelParagraphEnd(editor.state);
  if (!found || editor.view.composing) return false;
  const cells = pipeRowCells(found.paragraph.textContent);
  if (!cells || found.paragraph.childCount !== 1 || !found.paragraph.firstChild!.isText) return false;
  const { nodes } = editor.schema;
  const header = nodes.tableRow!.create(
    null,
    cells.map((text) => nodes.tableHeader!.create(null, nodes.paragraph!.create(null, editor.schema.text(text)))),
  );
  const body = nodes.tableRow!.create(
    null,
    cells.map(() => nodes.tableCell!.create(null, nodes.paragraph!.create())),
  );
  const table = nodes.table!.create(null, [header, body]);
  const tr = editor.state.tr.replaceWith(found.start, found.end, table);
  editor.view.dispatch(tr.setSelection(cellTextPosition(tr.doc, found.start + 1, 1, 0)).scrollIntoView());
  return true;
}

function leaveTable(editor: Editor, direction: 'up' | 'down'): boolean {
  const cell = emptySelectionInCellParagraph(editor);
  if (!cell) return false;
  const { $from } = editor.state.selection;
  const cellNode = $from.node(cell.cellDepth);
  const atEdge =
    direction === 'down'
      ? cell.row === cell.map.height - 1 && $from.pos === $from.end(cell.cellDepth) - 1
      : cell.row === 0 && $from.pos === $from.start(cell.cellDepth) + 1;
  if (!atEdge || !cellNode) return false;
  const tableDepth = cell.cellDepth - 2;
  const tablePos = $from.before(tableDepth);
  const tableEnd = $from.after(tableDepth);
  const { doc } = editor.state;
  let tr = editor.state.tr;
  if (direction === 'down') {
    const next = doc.resolve(tableEnd).nodeAfter;
    if (next?.type.name !== 'paragraph') tr = tr.insert(tableEnd, editor.schema.nodes.paragraph!.create());
    tr.setSelection(TextSelection.create(tr.doc, tableEnd + 1));
  } else {
    const previous = doc.resolve(tablePos).nodeBefore;
    if (previous?.type.name === 'paragraph') tr.setSelection(TextSelection.create(tr.doc, tablePos - 1));
    else tr = tr.insert(tablePos, editor.schema.nodes.paragraph!.create()).setSelection(TextSelection.create(tr.doc, tablePos + 1));
  }
  editor.view.dispatch(tr.scrollIntoView());
  return true;
}

export const PipeTableInput = Extension.create({
  name: 'pipeTableInput',
  priority: 1000,
  addKeyboardShortcuts() {
    const editor = this.editor;
    return {
      Enter: () => {
        if (emptySelectionInCellParagraph(editor)) {
          const tr = editor.state.tr.replaceSelectionWith(editor.schema.nodes.hardBreak!.create());
          editor.view.dispatch(tr.scrollIntoView());
          return true;
        }
        return typedTable(editor);
      },
      'Shift-Enter': () =>
        !!emptySelectionInCellParagraph(editor) && runTableCommand(editor, addRowAfter, (cell) => [cell.row + 1, cell.column]),
      ArrowDown: () => leaveTable(editor, 'down'),
      ArrowUp: () => leaveTable(editor, 'up'),
      'Shift-ArrowLeft': () => runTableCommand(editor, addColumnBefore, (cell) => [cell.row, cell.column + 1]),
      'Shift-ArrowRight': () => runTableCommand(editor, addColumnAfter, (cell) => [cell.row, cell.column]),
      'Shift-ArrowUp': () => {
        const cell = cellAround(editor.state.selection.$from);
        // No row above the header row.
        if (!cell || cell.row === 0) return !!cell;
        return runTableCommand(editor, addRowBefore, (current) => [current.row, current.column]);
      },
      'Shift-ArrowDown': () => runTableCommand(editor, addRowAfter, (cell) => [cell.row + 1, cell.column]),
      Tab: () => nextCell(editor, 1),
      'Shift-Tab': () => nextCell(editor, -1),
    };
  },
});
