// The floating table controls: while the selection is in a table, two buttons beside it open a
// size grid and a menu of row, column, alignment and delete actions.
import { Extension, type Editor } from '@tiptap/core';
import { Plugin } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { addColumnAfter, addColumnBefore, addRowAfter, addRowBefore, deleteTable } from '@tiptap/pm/tables';
import type { CellAlignment } from '../markdown/schema';
import { runTableCommand } from './tables';
import { fadeNodeDeletion } from './fadingDeletion';
import {
  alignColumn,
  columnAlignment,
  rememberAnchor,
  rememberedTableAnchor,
  resizeTable,
  selectAnchor,
  tableAnchor,
  tableAtSelection,
  tableSize,
  type TableAnchor,
} from './tableCommands';

const OFFSET_LEFT = 36;
const WINDOW_MARGIN = 8;
const OFFSET_TOP = 12;
const GRID_ROWS = 5;
const GRID_COLUMNS = 10;

// Icons as small inline drawings (grid, ellipsis), matching the shell's icon set.
const RESIZE_ICON =
  '<svg viewBox="0 0 24 24" width="15" height="15" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><rect width="18" height="18" x="3" y="3" rx="2"/><path d="M3 9h18"/><path d="M3 15h18"/><path d="M9 3v18"/><path d="M15 3v18"/></svg>';
const OPTIONS_ICON =
  '<svg viewBox="0 0 24 24" width="15" height="15" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><circle cx="12" cy="12" r="1"/><circle cx="19" cy="12" r="1"/><circle cx="5" cy="12" r="1"/></svg>';

interface MenuEntry {
  label: string;
  hint?: string;
  disabled?: (anchor: TableAnchor) => boolean;
  active?: (align: CellAlignment | null) => boolean;
  run: (editor: Editor, anchor: TableAnchor) => void;
}

/** Runs a row or column command at the anchor's cell; the cursor goes where `moveTo` says. */
const atAnchor =
  (command: Parameters<typeof runTableCommand>[1], moveTo: Parameters<typeof runTableCommand>[2]) =>
  (editor: Editor, anchor: TableAnchor) => {
    editor.view.dispatch(selectAnchor(editor.state, anchor));
    runTableCommand(editor, command, moveTo);
  };

const align = (alignment: CellAlignment) => (editor: Editor, anchor: TableAnchor) => {
  const tr = alignColumn(editor.state, anchor, alignment);
  if (tr) editor.view.dispatch(tr);
};

/** The table fades out as a deleted block does; the table command removes it when that fails. */
function removeTable(editor: Editor, anchor: TableAnchor): void {
  if (fadeNodeDeletion(editor.view, anchor.tablePos)) return;
  editor.view.dispatch(selectAnchor(editor.state, anchor));
  deleteTable(editor.state, editor.view.dispatch);
}

const MENU: MenuEntry[] = [
  { label: 'Insert column left', hint: '⇧ + ←', run: atAnchor(addColumnBefore, (cell) => [cell.row, cell.column + 1]) },
  { label: 'Insert column right', hint: '⇧ + →', run: atAnchor(addColumnAfter, (cell) => [cell.row, cell.column]) },
  {
    label: 'Insert row above',
    hint: '⇧ + ↑',
    disabled: (anchor) => anchor.rowIndex === 0,
    run: atAnchor(addRowBefore, (cell) => [cell.row, cell.column]),
  },
  { label: 'Insert row below', hint: '⇧ + ↓', run: atAnchor(addRowAfter, (cell) => [cell.row + 1, cell.column]) },
  { label: 'Align column left', active: (current) => current === null || current === 'left', run: align('left') },
  { label: 'Align column center', active: (current) => current === 'center', run: align('center') },
  { label: 'Align column right', active: (current) => current === 'right', run: align('right') },
  { label: 'Delete table', run: removeTable },
];

function button(className: string, label: string, icon: string): HTMLButtonElement {
  const element = document.createElement('button');
  element.type = 'button';
  element.className = className;
  element.title = label;
  element.setAttribute('aria-label', label);
  element.innerHTML = icon;
  return element;
}

class TableControlsView {
  private readonly root = document.createElement('div');
  private readonly resizeButton = button('table-control-button', 'Resize Table', RESIZE_ICON);
  private readonly optionsButton = button('table-control-button', 'Table Options', OPTIONS_ICON);
  private readonly panel = document.createElement('div');
  private open: 'resize' | 'options' | null = null;
  private tablePos: number | null = null;
  private wrapper: HTMLElement | null = null;
  private frame = 0;
  // Where the page offers it: the controls then follow a table that grows or shrinks without an edit.
  private readonly resizeObserver = typeof ResizeObserver === 'function' ? new ResizeObserver(() => this.schedule()) : null;

  constructor(
    private readonly view: EditorView,
    private readonly editor: Editor,
  ) {
    this.root.className = 'table-block-controls';
    this.root.hidden = true;
    this.panel.className = 'table-control-panel';
    this.panel.hidden = true;
    this.root.append(this.resizeButton, this.optionsButton, this.panel);
    // Pressing on the controls keeps the focus, and with it the selection, in the table.
    this.root.addEventListener('mousedown', (event) => event.preventDefault());
    this.resizeButton.addEventListener('click', () => this.toggle('resize'));
    this.optionsButton.addEventListener('click', () => this.toggle('options'));
    document.body.append(this.root);
    document.addEventListener('mousedown', this.pressOutside, true);
    window.addEventListener('scroll', this.schedule, true);
    window.addEventListener('resize', this.schedule);
    view.dom.addEventListener('focus', this.schedule);
    view.dom.addEventListener('blur', this.schedule);
  }

  update = () => this.schedule();

  private schedule = () => {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.refresh();
    });
  };

  private pressOutside = (event: MouseEvent) => {
    if (this.open && !this.root.contains(event.target as Node)) this.setOpen(null);
  };

  /** Shows the controls beside the selection's table, or hides them. */
  refresh(): void {
    const tablePos = this.view.hasFocus() ? tableAtSelection(this.view.state) : null;
    const wrapper = tablePos === null ? null : (this.view.nodeDOM(tablePos) as HTMLElement | null);
    if (tablePos !== this.tablePos) this.setOpen(null);
    this.tablePos = tablePos;
    if (wrapper !== this.wrapper) {
      this.resizeObserver?.disconnect();
      if (wrapper) this.resizeObserver?.observe(wrapper);
      this.wrapper = wrapper;
    }
    if (!wrapper) {
      this.root.hidden = true;
      return;
    }
    const box = wrapper.getBoundingClientRect();
    this.root.style.left = `${Math.max(WINDOW_MARGIN, box.left - OFFSET_LEFT)}px`;
    this.root.style.top = `${box.top + OFFSET_TOP}px`;
    this.root.hidden = false;
  }

  private toggle(panel: 'resize' | 'options'): void {
    this.setOpen(this.open === panel ? null : panel);
  }

  private setOpen(panel: 'resize' | 'options' | null): void {
    this.open = panel;
    this.resizeButton.classList.toggle('is-open', panel === 'resize');
    this.optionsButton.classList.toggle('is-open', panel === 'options');
    this.panel.hidden = panel === null;
    if (panel) this.drawPanel();
  }

  /** The anchor the actions work on; `remember` keeps one taken from the selection for later actions. */
  private anchor(remember = false): TableAnchor | null {
    if (this.tablePos === null) return null;
    const found = tableAnchor(this.view.state, this.tablePos);
    if (remember && found?.fromSelection) this.view.dispatch(rememberAnchor(this.view.state.tr, found.anchor));
    return found?.anchor ?? null;
  }

  /** Runs an action on the anchor as it is when the action is chosen. */
  private act(action: (anchor: TableAnchor) => void): void {
    const anchor = this.anchor(true);
    this.setOpen(null);
    if (anchor) action(anchor);
  }

  private drawPanel(): void {
    const anchor = this.anchor();
    if (!anchor) return;
    this.panel.className = `table-control-panel ${this.open === 'resize' ? 'table-resize-panel' : 'table-options-menu'}`;
    if (this.open === 'resize') this.drawGrid(anchor);
    else this.drawMenu(anchor);
  }

  private drawGrid(anchor: TableAnchor): void {
    const size = tableSize(this.view.state, anchor.tablePos)!;
    const grid = document.createElement('div');
    grid.className = 'table-resize-grid';
    const status = document.createElement('div');
    status.className = 'table-resize-status';
    const show = (rows: number, columns: number) => {
      status.textContent = `${columns} × ${rows}`;
      grid.querySelectorAll<HTMLElement>('.table-resize-cell').forEach((cell) => {
        cell.classList.toggle('is-highlighted', Number(cell.dataset.row) < rows && Number(cell.dataset.column) < columns);
      });
    };
    for (let row = 0; row < GRID_ROWS; row += 1) {
      for (let column = 0; column < GRID_COLUMNS; column += 1) {
        const cell = document.createElement('button');
        cell.type = 'button';
        cell.className = 'table-resize-cell';
        cell.dataset.row = String(row);
        cell.dataset.column = String(column);
        cell.setAttribute('aria-label', `${column + 1} × ${row + 1}`);
        cell.addEventListener('mouseenter', () => show(row + 1, column + 1));
        cell.addEventListener('click', () =>
          this.act((at) => {
            const tr = resizeTable(this.view.state, at, row + 1, column + 1);
            if (tr) this.view.dispatch(tr);
          }),
        );
        grid.append(cell);
      }
    }
    grid.addEventListener('mouseleave', () => show(size.rows, size.columns));
    this.panel.replaceChildren(grid, status);
    show(size.rows, size.columns);
  }

  private drawMenu(anchor: TableAnchor): void {
    const current = columnAlignment(this.view.state, anchor);
    this.panel.setAttribute('role', 'menu');
    this.panel.replaceChildren(
      ...MENU.map((entry) => {
        const item = document.createElement('button');
        item.type = 'button';
        item.className = 'table-options-item';
        item.setAttribute('role', 'menuitem');
        item.disabled = entry.disabled?.(anchor) ?? false;
        if (entry.active?.(current)) item.classList.add('is-active');
        const label = document.createElement('span');
        label.textContent = entry.label;
        item.append(label);
        if (entry.hint) {
          const hint = document.createElement('span');
          hint.className = 'table-options-hint';
          hint.textContent = entry.hint;
          item.append(hint);
        }
        item.addEventListener('click', () => this.act((at) => entry.run(this.editor, at)));
        return item;
      }),
    );
  }

  destroy(): void {
    cancelAnimationFrame(this.frame);
    this.resizeObserver?.disconnect();
    document.removeEventListener('mousedown', this.pressOutside, true);
    window.removeEventListener('scroll', this.schedule, true);
    window.removeEventListener('resize', this.schedule);
    this.view.dom.removeEventListener('focus', this.schedule);
    this.view.dom.removeEventListener('blur', this.schedule);
    this.root.remove();
  }
}

/** Presses in a table's box outside its cells keep the selection; sideways wheel scrolling moves the table. */
const wrapperEvents = {
  mousedown: (_view: EditorView, event: Event) => {
    const target = event.target as HTMLElement;
    if (!target.closest?.('.tableWrapper') || target.closest('td, th')) return false;
    event.preventDefault();
    return true;
  },
  wheel: (_view: EditorView, event: Event) => {
    const wheel = event as WheelEvent;
    const wrapper = (wheel.target as HTMLElement).closest?.<HTMLElement>('.tableWrapper');
    if (!wrapper) return false;
    const sideways = wheel.deltaX !== 0 ? wheel.deltaX : wheel.shiftKey ? wheel.deltaY : 0;
    if (sideways === 0) return false;
    wrapper.scrollLeft += sideways;
    wheel.preventDefault();
    return true;
  },
};

export const TableControls = Extension.create({
  name: 'mendrelTableControls',
  addProseMirrorPlugins() {
    const editor = this.editor;
    return [
      rememberedTableAnchor,
      new Plugin({
        view: (view) => new TableControlsView(view, editor),
        props: { handleDOMEvents: wrapperEvents },
      }),
    ];
  },
});
