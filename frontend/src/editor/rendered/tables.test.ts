// @vitest-environment jsdom
// Table keys and controls over a real, mounted editor: the cell the controls act on, resizing,
// aligning and growing a table, and the Markdown each writes.
import { describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { markdownToDocument, serializeEditorMarkdown } from '../markdown';
import { alignColumn, columnAlignment, resizeTable, selectAnchor, tableAnchor } from './tableCommands';
import { editorWith, pressKey } from './testEditor';

/** The lines of the first table a document writes. */
const tableLines = (current: Editor) => serializeEditorMarkdown(current.state.doc).trim().split('\n\n')[0]!.split('\n');

describe('table controls', () => {
  const table3x3 = '| a | b | c |\n|---|---|---|\n| d | e | f |\n| g | h | i |';
  const tablePos = 0;
  /** Puts the cursor into the text of the cell at row and column of the first table. */
  const cursorInCell = (current: Editor, row: number, column: number) =>
    current.view.dispatch(selectAnchor(current.state, { tablePos, rowIndex: row, columnIndex: column }));
  const press = (current: Editor, key: string, shiftKey = false) => pressKey(current, key, { shiftKey });

  it('resizes 3 × 3 to 2 rows by 4 columns, keeping the kept cells and the header row', () => {
    const current = editorWith(table3x3);
    cursorInCell(current, 2, 2);
    current.view.dispatch(resizeTable(current.state, { tablePos, rowIndex: 2, columnIndex: 2 }, 2, 4)!);
    expect(tableLines(current)).toEqual(['| a   | b   | c   |     |', '| --- | --- | --- | --- |', '| d   | e   | f   |     |']);
    // The cursor stays at the same row and column, clamped to the smaller table.
    expect(tableAnchor(current.state, tablePos)!.anchor).toEqual({ tablePos, rowIndex: 1, columnIndex: 2 });
  });

  it('resizing keeps alignment and content with a "|" and makes the first row the header', () => {
    const current = editorWith('| a \\| b | c |\n|:-:|---|\n| d | e |');
    current.view.dispatch(resizeTable(current.state, { tablePos, rowIndex: 0, columnIndex: 0 }, 1, 1)!);
    expect(tableLines(current)).toEqual(['| a \\| b |', '| :------: |']);
    current.view.dispatch(resizeTable(current.state, { tablePos, rowIndex: 0, columnIndex: 0 }, 2, 2)!);
    const rows = current.state.doc.firstChild!;
    expect([rows.child(0).child(1).type.name, rows.child(1).child(0).type.name]).toEqual(['tableHeader', 'tableCell']);
  });

  it.each([
    ['left', '| :--- | --- |'],
    ['center', '| :---: | --- |'],
    ['right', '| ---: | --- |'],
  ] as const)('aligns the anchor column %s in the written delimiter row', (alignment, delimiter) => {
    const current = editorWith('| a | b |\n|---|---|\n| c | d |');
    current.view.dispatch(alignColumn(current.state, { tablePos, rowIndex: 1, columnIndex: 0 }, alignment)!);
    const written = serializeEditorMarkdown(current.state.doc);
    expect(tableLines(current)[1]).toBe(delimiter);
    expect(serializeEditorMarkdown(markdownToDocument(written, 'editor-content-sync')).trim()).toBe(written.trim());
    expect(columnAlignment(current.state, { tablePos, rowIndex: 0, columnIndex: 0 })).toBe(alignment);
  });

  it('acts on the selection cell, else the cell last used in that table, else the first body cell', () => {
    const current = editorWith(`${table3x3}\n\nafter`);
    current.commands.setTextSelection(current.state.doc.content.size - 1);
    expect(tableAnchor(current.state, tablePos)).toEqual({ anchor: { tablePos, rowIndex: 1, columnIndex: 0 }, fromSelection: false });
    cursorInCell(current, 2, 1);
    expect(tableAnchor(current.state, tablePos)).toEqual({ anchor: { tablePos, rowIndex: 2, columnIndex: 1 }, fromSelection: true });
    current.view.dispatch(alignColumn(current.state, { tablePos, rowIndex: 2, columnIndex: 2 }, 'right')!);
    current.commands.setTextSelection(current.state.doc.content.size - 1);
    expect(tableAnchor(current.state, tablePos)!.anchor).toEqual({ tablePos, rowIndex: 2, columnIndex: 2 });
    // The remembered cell is clamped when the table shrinks.
    current.view.dispatch(resizeTable(current.state, { tablePos, rowIndex: 0, columnIndex: 0 }, 2, 2)!);
    current.commands.setTextSelection(current.state.doc.content.size - 1);
    expect(tableAnchor(current.state, tablePos)!.anchor).toEqual({ tablePos, rowIndex: 1, columnIndex: 1 });
  });

  it('Shift-Arrow Right in the last column adds a column and keeps the cursor in its cell', () => {
    const current = editorWith('| a | b |\n|---|---|\n| c | d |');
    cursorInCell(current, 1, 1);
    expect(press(current, 'ArrowRight', true)).toBe(true);
    expect(tableLines(current)[0]).toBe('| a   | b   |     |');
    expect(tableAnchor(current.state, tablePos)!.anchor).toEqual({ tablePos, rowIndex: 1, columnIndex: 1 });
  });

  it('Shift-Arrow Up in the header row adds nothing; Shift-Enter adds a body row below', () => {
    const current = editorWith('| a | b |\n|---|---|\n| c | d |');
    cursorInCell(current, 0, 0);
    const before = serializeEditorMarkdown(current.state.doc);
    expect(press(current, 'ArrowUp', true)).toBe(true);
    expect(serializeEditorMarkdown(current.state.doc)).toBe(before);
    press(current, 'Enter', true);
    const table = current.state.doc.firstChild!;
    expect([table.childCount, table.child(1).firstChild!.type.name]).toEqual([3, 'tableCell']);
    expect(tableAnchor(current.state, tablePos)!.anchor).toEqual({ tablePos, rowIndex: 1, columnIndex: 0 });
  });
});
