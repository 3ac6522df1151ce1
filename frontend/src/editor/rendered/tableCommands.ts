// What the table controls do: find the cell they act on, insert rows and columns there, align its
// column, resize and delete the table.
import type { Node as PmNode, ResolvedPos } from '@tiptap/pm/model';
import { NodeSelection, Plugin, PluginKey, type EditorState, type Selection, type Transaction } from '@tiptap/pm/state';
import { CellSelection, TableMap } from '@tiptap/pm/tables';
import type { CellAlignment } from '../markdown/schema';
import { cellTextPosition } from './tables';

/** A cell of a table by its place in the table's grid. */
export interface TableAnchor {
  tablePos: number;
  rowIndex: number;
  columnIndex: number;
}

const isCell = (node: PmNode) => ['cell', 'header_cell'].includes(node.type.spec.tableRole as string);

/** The position before the cell the selection stands in: a cell selection's anchor, a selected cell, or the cursor's cell. */
function selectedCellPosition(selection: Selection): ResolvedPos | null {
  if (selection instanceof CellSelection) return selection.$anchorCell;
  if (selection instanceof NodeSelection && isCell(selection.node)) return selection.$from;
  const { $from } = selection;
  for (let depth = $from.depth; depth > 0; depth -= 1) {
    if (isCell($from.node(depth))) return $from.doc.resolve($from.before(depth));
  }
  return null;
}

/** The table around the selection, by position: also when the table itself is selected. */
export function tableAtSelection(state: EditorState): number | null {
  const { selection } = state;
  if (selection instanceof NodeSelection && selection.node.type.spec.tableRole === 'table') return selection.from;
  const $cell = selectedCellPosition(selection);
  return $cell ? $cell.before(-1) : null;
}

function tableAt(doc: PmNode, tablePos: number): PmNode | null {
  const node = doc.nodeAt(tablePos);
  return node?.type.spec.tableRole === 'table' ? node : null;
}

// The last anchor the controls used, per editor, following the table as the document changes.
const rememberedKey = new PluginKey<TableAnchor | null>('rememberedTableAnchor');

export const rememberedTableAnchor = new Plugin<TableAnchor | null>({
  key: rememberedKey,
  state: {
    init: () => null,
    apply: (tr, value) => {
      const set = tr.getMeta(rememberedKey) as TableAnchor | undefined;
      if (set) return set;
      if (!value || !tr.docChanged) return value;
      // Mapped from the left, so that a table replaced whole (resized) keeps its place; a
      // position where no table stands any more is ignored by `tableAnchor`.
      return { ...value, tablePos: tr.mapping.map(value.tablePos, -1) };
    },
  },
});

export const rememberAnchor = (tr: Transaction, anchor: TableAnchor) => tr.setMeta(rememberedKey, anchor);

/**
 * The cell the controls act on in the table at `tablePos`: the selection's cell, else the one
 * last used in that table (clamped to it), else the first body cell. `fromSelection` tells whether
 * it came from the selection, which is then remembered.
 */
export function tableAnchor(state: EditorState, tablePos: number): { anchor: TableAnchor; fromSelection: boolean } | null {
  const table = tableAt(state.doc, tablePos);
  if (!table) return null;
  const map = TableMap.get(table);
  const $cell = selectedCellPosition(state.selection);
  if ($cell && $cell.before(-1) === tablePos) {
    const rect = map.findCell($cell.pos - (tablePos + 1));
    return { anchor: { tablePos, rowIndex: rect.top, columnIndex: rect.left }, fromSelection: true };
  }
  const remembered = rememberedKey.getState(state);
  if (remembered && remembered.tablePos === tablePos) {
    const anchor = {
      tablePos,
      rowIndex: Math.min(remembered.rowIndex, map.height - 1),
      columnIndex: Math.min(remembered.columnIndex, map.width - 1),
    };
    return { anchor, fromSelection: false };
  }
  return { anchor: { tablePos, rowIndex: map.height > 1 ? 1 : 0, columnIndex: 0 }, fromSelection: false };
}

/** The selection put inside the anchor's cell, so that the table commands act there. */
export function selectAnchor(state: EditorState, anchor: TableAnchor): Transaction {
  return state.tr.setSelection(cellTextPosition(state.doc, anchor.tablePos + 1, anchor.rowIndex, anchor.columnIndex));
}

/** The alignment a column is written with: the first one found going down the column. */
export function columnAlignment(state: EditorState, anchor: TableAnchor): CellAlignment | null {
  const table = tableAt(state.doc, anchor.tablePos);
  if (!table) return null;
  const map = TableMap.get(table);
  for (let row = 0; row < map.height; row += 1) {
    const align = table.nodeAt(map.map[row * map.width + anchor.columnIndex]!)?.attrs.align as CellAlignment | null;
    if (align) return align;
  }
  return null;
}

/** Every cell of the anchor's column (a merged cell once) takes the alignment. */
export function alignColumn(state: EditorState, anchor: TableAnchor, align: CellAlignment): Transaction | null {
  const table = tableAt(state.doc, anchor.tablePos);
  if (!table) return null;
  const map = TableMap.get(table);
  const cells = map.cellsInRect({ left: anchor.columnIndex, right: anchor.columnIndex + 1, top: 0, bottom: map.height });
  const tr = state.tr;
  for (const relative of cells) {
    const pos = anchor.tablePos + 1 + relative;
    tr.setNodeMarkup(pos, null, { ...tr.doc.nodeAt(pos)!.attrs, align });
  }
  return rememberAnchor(tr, anchor);
}

/**
 * The table at `tablePos` resized to `rows` by `columns`: kept cells keep their content and
 * alignment, missing ones are empty, the first row is the header; the cursor stays at the
 * anchor's row and column, clamped.
 */
export function resizeTable(state: EditorState, anchor: TableAnchor, rows: number, columns: number): Transaction | null {
  const table = tableAt(state.doc, anchor.tablePos);
  if (!table || rows < 1 || columns < 1) return null;
  const { nodes } = state.schema;
  const map = TableMap.get(table);
  const rowNodes = Array.from({ length: rows }, (_, row) => {
    const type = row === 0 ? nodes.tableHeader! : nodes.tableCell!;
    const cells = Array.from({ length: columns }, (_, column) => {
      const kept = row < map.height && column < map.width ? keptCell(table, map, row, column) : null;
      if (!kept) return type.create(null, nodes.paragraph!.create());
      return type.create({ align: kept.attrs.align as CellAlignment | null }, kept.content);
    });
    return nodes.tableRow!.create(null, cells);
  });
  const tr = state.tr.replaceWith(anchor.tablePos, anchor.tablePos + table.nodeSize, nodes.table!.create(table.attrs, rowNodes));
  const row = Math.min(anchor.rowIndex, rows - 1);
  const column = Math.min(anchor.columnIndex, columns - 1);
  return tr.setSelection(cellTextPosition(tr.doc, anchor.tablePos + 1, row, column)).scrollIntoView();
}

/** The cell starting at a grid place; a place covered by a merged cell from elsewhere keeps nothing. */
function keptCell(table: PmNode, map: TableMap, row: number, column: number): PmNode | null {
  const relative = map.map[row * map.width + column]!;
  const rect = map.findCell(relative);
  return rect.top === row && rect.left === column ? table.nodeAt(relative) : null;
}

/** The grid size of the table at `tablePos`. */
export function tableSize(state: EditorState, tablePos: number): { rows: number; columns: number } | null {
  const table = tableAt(state.doc, tablePos);
  if (!table) return null;
  const map = TableMap.get(table);
  return { rows: map.height, columns: map.width };
}
