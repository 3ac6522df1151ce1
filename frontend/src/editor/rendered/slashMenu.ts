// The slash menu: "/" and letters at the end of a top-level paragraph offer block commands.
import { Extension, type Editor } from '@tiptap/core';
import { Plugin, type EditorState } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import type { EditorServices } from './services';
import { contentBefore, insertDiagramAtParagraph, paragraphText, replaceWithBlock } from './markdownInput';

export interface SlashCommandItem {
  id: 'mermaid' | 'table' | 'codeBlock';
  command: string;
  label: string;
  description: string;
  icon: string;
}

const MENU_WIDTH = 296;
const MENU_MARGIN = 12;

// Icons as small inline drawings (git-branch, table, code), matching the shell's icon set.
const ICONS: Record<SlashCommandItem['id'], string> = {
  mermaid:
    '<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><line x1="6" x2="6" y1="3" y2="15"/><circle cx="18" cy="6" r="3"/><circle cx="6" cy="18" r="3"/><path d="M18 9a9 9 0 0 1-9 9"/></svg>',
  table:
    '<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M12 3v18"/><rect width="18" height="18" x="3" y="3" rx="2"/><path d="M3 9h18"/><path d="M3 15h18"/></svg>',
  codeBlock:
    '<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><polyline points="16 18 22 12 16 6"/><polyline points="8 6 2 12 8 18"/></svg>',
};

export function slashCommandItems(services: EditorServices): SlashCommandItem[] {
  const t = (key: string, english: string) => services.translate?.(key) ?? english;
  return [
    {
      id: 'mermaid',
      command: '/mermaid',
      label: t('editor.slash.mermaid.label', 'Mermaid Diagram'),
      description: t('editor.slash.mermaid.description', 'Insert a Mermaid diagram block'),
      icon: ICONS.mermaid,
    },
    {
      id: 'table',
      command: '/table',
      label: t('editor.slash.table.label', 'Table'),
      description: t('editor.slash.table.description', 'Insert an empty 2 × 2 table'),
      icon: ICONS.table,
    },
    {
      id: 'codeBlock',
      command: '/code',
      label: t('editor.slash.codeBlock.label', 'Code Block'),
      description: t('editor.slash.codeBlock.description', 'Code block command is coming soon'),
      icon: ICONS.codeBlock,
    },
  ];
}

export interface SlashQuery {
  query: string;
  /** The "/" and the letters after it, which running an item replaces. */
  from: number;
  to: number;
}

/** The slash query at the cursor: "/" and letters ending a top-level paragraph, the "/" at its start or after white space. */
export function slashQueryAt(state: EditorState): SlashQuery | null {
  const { $from, empty } = state.selection;
  if (!empty || $from.depth !== 1 || $from.parent.type.name !== 'paragraph') return null;
  if ($from.parentOffset !== $from.parent.content.size) return null;
  const before = paragraphText($from.parent);
  const match = /(^|\s)\/([A-Za-z]*)$/.exec(before);
  if (!match) return null;
  const slashOffset = match.index + match[1]!.length;
  return { query: match[2]!.toLowerCase(), from: $from.start() + slashOffset, to: $from.pos };
}

export function matchingItems(items: SlashCommandItem[], query: string): SlashCommandItem[] {
  return items.filter((item) => item.command.slice(1).startsWith(query) || item.label.toLowerCase().includes(query));
}

/** Runs an item over the query's range. */
export function runSlashItem(editor: Editor, item: SlashCommandItem, range: SlashQuery, services: EditorServices): void {
  if (item.id === 'codeBlock') {
    services.onToast?.({ type: 'info', title: 'Command Not Ready', description: 'Code block insertion will be added in a later step.' });
    return;
  }
  const { state } = editor;
  const $from = state.doc.resolve(range.from);
  const cut = range.from - $from.start();
  // The query goes first, so that the paragraph ends at the text before the "/".
  editor.view.dispatch(state.tr.delete(range.from, range.to));
  if (item.id === 'mermaid') {
    insertDiagramAtParagraph(editor, cut);
    return;
  }
  insertTableAtParagraph(editor, cut);
}

function insertTableAtParagraph(editor: Editor, cut: number): void {
  const { state } = editor;
  const { $from } = state.selection;
  const { nodes } = state.schema;
  const cell = () => nodes.tableCell!.create(null, nodes.paragraph!.create());
  const row = () => nodes.tableRow!.create(null, [cell(), cell()]);
  const table = nodes.table!.create(null, [row(), row()]);
  const before = contentBefore($from.parent, cut);
  editor.view.dispatch(replaceWithBlock(state.tr, $from.before(), $from.after(), table, before, 'inside'));
}

interface MenuState {
  range: SlashQuery;
  items: SlashCommandItem[];
  selected: number;
}

/** The menu's view: a list box inside the editor's box, redrawn once per frame at most. */
class SlashMenuView {
  private readonly element: HTMLDivElement;
  private menu: MenuState | null = null;
  private frame = 0;

  constructor(
    private readonly view: EditorView,
    private readonly editor: Editor,
    private readonly services: () => EditorServices,
  ) {
    this.element = document.createElement('div');
    this.element.className = 'slash-command-menu';
    this.element.setAttribute('role', 'listbox');
    this.element.hidden = true;
    // Pressing on the menu keeps the focus in the editor.
    this.element.addEventListener('mousedown', (event) => event.preventDefault());
    view.dom.parentElement?.appendChild(this.element);
    view.dom.addEventListener('blur', this.close);
    window.addEventListener('resize', this.schedule);
    view.dom.closest('.editor-pane-scroll, .editor-scroll-area')?.addEventListener('scroll', this.schedule, { passive: true });
  }

  get isOpen(): boolean {
    return this.menu !== null;
  }

  update = () => this.schedule();

  private schedule = () => {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.recompute();
    });
  };

  recompute(): void {
    const range = this.view.hasFocus() ? slashQueryAt(this.view.state) : null;
    const items = range ? matchingItems(slashCommandItems(this.services()), range.query) : [];
    if (!range || items.length === 0) {
      this.close();
      return;
    }
    const sameQuery = this.menu?.range.query === range.query;
    const selected = sameQuery ? Math.min(this.menu!.selected, items.length - 1) : 0;
    this.menu = { range, items, selected };
    this.draw();
  }

  close = () => {
    this.menu = null;
    this.element.hidden = true;
  };

  move(step: number): void {
    if (!this.menu) return;
    const count = this.menu.items.length;
    this.menu.selected = (this.menu.selected + step + count) % count;
    this.draw();
  }

  run(index = this.menu?.selected ?? 0): void {
    const menu = this.menu;
    if (!menu) return;
    this.close();
    runSlashItem(this.editor, menu.items[index]!, menu.range, this.services());
  }

  private draw(): void {
    const menu = this.menu!;
    this.element.replaceChildren(
      ...menu.items.map((item, index) => {
        const option = document.createElement('div');
        option.className = index === menu.selected ? 'slash-command-item selected' : 'slash-command-item';
        option.setAttribute('role', 'option');
        option.setAttribute('aria-selected', String(index === menu.selected));
        option.dataset.command = item.id;
        const icon = document.createElement('span');
        icon.className = 'slash-command-icon';
        icon.innerHTML = item.icon;
        const text = document.createElement('span');
        text.className = 'slash-command-text';
        const label = document.createElement('span');
        label.className = 'slash-command-label';
        label.textContent = item.label;
        const description = document.createElement('span');
        description.className = 'slash-command-description';
        description.textContent = item.description;
        text.append(label, description);
        const command = document.createElement('span');
        command.className = 'slash-command-command';
        command.textContent = item.command;
        option.append(icon, text, command);
        option.addEventListener('mouseenter', () => {
          if (this.menu && this.menu.selected !== index) {
            this.menu.selected = index;
            this.draw();
          }
        });
        option.addEventListener('click', () => this.run(index));
        return option;
      }),
    );
    const box = this.element.parentElement!.getBoundingClientRect();
    const caret = this.view.coordsAtPos(menu.range.from);
    const left = Math.max(MENU_MARGIN, Math.min(caret.left - box.left, box.width - MENU_WIDTH - MENU_MARGIN));
    this.element.style.left = `${left}px`;
    this.element.style.top = `${Math.max(MENU_MARGIN, caret.bottom - box.top + 8)}px`;
    this.element.hidden = false;
  }

  destroy(): void {
    cancelAnimationFrame(this.frame);
    this.view.dom.removeEventListener('blur', this.close);
    window.removeEventListener('resize', this.schedule);
    this.view.dom.closest('.editor-pane-scroll, .editor-scroll-area')?.removeEventListener('scroll', this.schedule);
    this.element.remove();
  }
}

export function slashMenu(services: () => EditorServices) {
  return Extension.create({
    name: 'mendrelSlashMenu',
    // Above every Enter rule: with the menu open, Enter runs the item.
    priority: 1300,
    addProseMirrorPlugins() {
      const editor = this.editor;
      let menuView: SlashMenuView | null = null;
      return [
        new Plugin({
          view: (view) => {
            menuView = new SlashMenuView(view, editor, services);
            return menuView;
          },
          props: {
            handleDOMEvents: { focus: () => (menuView?.update(), false) },
            handleKeyDown: (_view, event) => {
              if (!menuView) return false;
              // The menu follows the document as it is now, not as it was at the last frame.
              if (['ArrowDown', 'ArrowUp', 'Enter', 'Tab', 'Escape'].includes(event.key)) menuView.recompute();
              if (!menuView.isOpen) return false;
              if (event.key === 'ArrowDown' || event.key === 'ArrowUp') menuView.move(event.key === 'ArrowDown' ? 1 : -1);
              else if (event.key === 'Enter' || event.key === 'Tab') menuView.run();
              else if (event.key === 'Escape') menuView.close();
              else return false;
              event.preventDefault();
              return true;
            },
          },
        }),
      ];
    },
  });
}
