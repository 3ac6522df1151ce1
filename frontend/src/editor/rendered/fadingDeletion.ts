// Backspace and Delete show what they remove as a copy that fades away upwards, and keep the
// text around the deletion where it was on the screen.
import { Extension } from '@tiptap/core';
import { NodeSelection, TextSelection } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';

const GHOST_CLASS = 'editor-delete-ghost';
/** The fade runs 0.4 s; the copy goes by this time even when the end of the fade is never told. */
const GHOST_LIFETIME_MS = 460;
const PROBE_HEIGHTS = [0.5, 0.34, 0.66];

function showGhost(ghost: HTMLElement, box: DOMRect): void {
  ghost.classList.add(GHOST_CLASS);
  ghost.setAttribute('aria-hidden', 'true');
  Object.assign(ghost.style, { left: `${box.left}px`, top: `${box.top}px`, width: `${Math.max(box.width, 1)}px` });
  document.body.append(ghost);
  const remove = () => ghost.remove();
  ghost.addEventListener('animationend', remove, { once: true });
  setTimeout(remove, GHOST_LIFETIME_MS);
}

/** A fading copy of the text between two positions, in the editor's font. */
function ghostOfText(view: EditorView, from: number, to: number): void {
  const text = view.state.doc.textBetween(from, to, '\n', ' ');
  if (text.trim() === '') return;
  const start = view.coordsAtPos(from);
  const end = view.coordsAtPos(to);
  const ghost = document.createElement('div');
  const style = getComputedStyle(view.dom);
  Object.assign(ghost.style, { font: style.font, letterSpacing: style.letterSpacing, whiteSpace: 'pre-wrap' });
  ghost.textContent = text;
  const width = start.top === end.top ? end.left - start.left : view.dom.getBoundingClientRect().right - start.left;
  showGhost(ghost, new DOMRect(start.left, start.top, width, start.bottom - start.top));
}

function ghostOfNode(view: EditorView, position: number): void {
  const element = view.nodeDOM(position);
  if (!(element instanceof HTMLElement)) return;
  const ghost = element.cloneNode(true) as HTMLElement;
  ghost.removeAttribute('id');
  showGhost(ghost, element.getBoundingClientRect());
}

/** The scrolling area around the editor. */
const scrollAreaOf = (view: EditorView) => view.dom.closest<HTMLElement>('.editor-pane-scroll, .editor-scroll-area');

/** The top-level block at the area's centre line, probed at half, a third and two thirds of its height. */
function anchorBlock(view: EditorView, area: HTMLElement, removed: Element | null): HTMLElement | null {
  const box = area.getBoundingClientRect();
  for (const share of PROBE_HEIGHTS) {
    let element = document.elementFromPoint(box.left + box.width / 2, box.top + box.height * share);
    while (element && element.parentElement !== view.dom) element = element.parentElement;
    if (element instanceof HTMLElement && element !== removed) return element;
  }
  return null;
}

/** Keeps the block in view at its place on the screen over the next two frames. */
function holdScroll(view: EditorView, removed: Element | null): void {
  const area = scrollAreaOf(view);
  if (!area) return;
  const block = anchorBlock(view, area, removed);
  const top = block?.getBoundingClientRect().top ?? 0;
  const scrollTop = area.scrollTop;
  const settle = () => {
    if (!block || !block.isConnected) {
      area.scrollTop = scrollTop;
      return;
    }
    const moved = block.getBoundingClientRect().top - top;
    if (Math.abs(moved) >= 0.5) area.scrollTop += moved;
  };
  requestAnimationFrame(() => {
    settle();
    requestAnimationFrame(settle);
  });
}

/** 2 for a character written as a surrogate pair at that side of the range, else 1. */
function characterLength(view: EditorView, from: number, to: number, side: 'backward' | 'forward'): number {
  const { $from } = view.state.selection;
  const start = Math.max(from, $from.start());
  const text = view.state.doc.textBetween(start, Math.min(to, $from.end()), '', ' ');
  const pair = side === 'backward' ? text.slice(-2) : text.slice(0, 2);
  return pair.length === 2 && /^[\uD800-\uDBFF][\uDC00-\uDFFF]$/.test(pair) ? 2 : 1;
}

/** Deletes the node at `position` with a fading copy; the cursor goes to the nearest place before it. */
export function fadeNodeDeletion(view: EditorView, position: number): boolean {
  const node = view.state.doc.nodeAt(position);
  if (!node) return false;
  const removed = view.nodeDOM(position);
  holdScroll(view, removed instanceof Element ? removed : null);
  ghostOfNode(view, position);
  const tr = view.state.tr.delete(position, position + node.nodeSize);
  tr.setSelection(TextSelection.near(tr.doc.resolve(Math.min(position, tr.doc.content.size)), -1));
  view.dispatch(tr.scrollIntoView());
  return true;
}

function fadeDeletion(view: EditorView, direction: 'backward' | 'forward'): boolean {
  const { selection } = view.state;
  if (selection instanceof NodeSelection) return fadeNodeDeletion(view, selection.from);
  const { $from, from, to, empty } = selection;
  let range: [number, number] | null = empty ? null : [from, to];
  if (empty && direction === 'backward' && $from.parentOffset > 0) range = [from - characterLength(view, from - 2, from, 'backward'), from];
  if (empty && direction === 'forward' && $from.parentOffset < $from.parent.content.size) {
    range = [from, from + characterLength(view, from, from + 2, 'forward')];
  }
  if (range) {
    holdScroll(view, null);
    ghostOfText(view, range[0], range[1]);
  }
  // The key then deletes as it always does.
  return false;
}

export const FadingDeletion = Extension.create({
  name: 'mendrelFadingDeletion',
  priority: 800,
  addKeyboardShortcuts() {
    return {
      Backspace: () => fadeDeletion(this.editor.view, 'backward'),
      Delete: () => fadeDeletion(this.editor.view, 'forward'),
    };
  },
});
