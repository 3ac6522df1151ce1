// Keeping the caret of an editor in view inside the scrolling pane around it.

const SCROLL_CONTAINER = '.editor-pane-scroll, .editor-scroll-area';

export function scrollContainerAround(element: Element): HTMLElement | null {
  return element.closest<HTMLElement>(SCROLL_CONTAINER);
}

/** min(96, max(32, 18 % of the area's height)) px. */
export function caretMargin(areaHeight: number): number {
  return Math.min(96, Math.max(32, areaHeight * 0.18));
}

/** Scrolls the container so that the caret lies at least the caret margin inside its edges. */
export function revealCaret(container: HTMLElement, caret: { top: number; bottom: number }): void {
  const area = container.getBoundingClientRect();
  const margin = caretMargin(area.height);
  if (caret.top < area.top + margin) container.scrollTop -= area.top + margin - caret.top;
  else if (caret.bottom > area.bottom - margin) container.scrollTop += caret.bottom - (area.bottom - margin);
}

const COPIED_STYLES = [
  'boxSizing',
  'fontFamily',
  'fontSize',
  'fontStyle',
  'fontWeight',
  'letterSpacing',
  'lineHeight',
  'paddingTop',
  'paddingRight',
  'paddingBottom',
  'paddingLeft',
  'borderTopWidth',
  'borderRightWidth',
  'borderBottomWidth',
  'borderLeftWidth',
  'textAlign',
  'textTransform',
  'tabSize',
  'wordBreak',
  'overflowWrap',
] as const;

/**
 * A hidden copy of a text area that lays out the text before the caret the same way, to
 * measure where the caret is. The copy stays in the page between measurements and holds the
 * text before the caret's line in a block of its own, so typing within a line lays out that
 * one line again rather than the whole document.
 */
export class CaretMirror {
  private readonly root = document.createElement('div');
  private readonly before = document.createElement('div');
  private readonly line = document.createElement('div');
  private readonly lineText = document.createTextNode('');
  private readonly marker = document.createElement('span');
  private beforeText = '';

  constructor() {
    Object.assign(this.root.style, {
      position: 'fixed',
      visibility: 'hidden',
      pointerEvents: 'none',
      whiteSpace: 'pre-wrap',
      overflow: 'hidden',
      borderStyle: 'solid',
      borderColor: 'transparent',
    });
    this.root.setAttribute('aria-hidden', 'true');
    this.marker.textContent = '\u200b';
    this.line.append(this.lineText, this.marker);
    this.root.append(this.before, this.line);
  }

  /** The caret's rectangle in the viewport, for the caret at `offset` of the text area. */
  measure(textarea: HTMLTextAreaElement, offset: number): DOMRect {
    if (!this.root.isConnected) document.body.append(this.root);
    const style = getComputedStyle(textarea);
    const box = textarea.getBoundingClientRect();
    const target = this.root.style;
    for (const property of COPIED_STYLES) target[property] = style[property];
    target.left = `${box.left}px`;
    target.top = `${box.top}px`;
    target.width = `${box.width}px`;
    const text = textarea.value;
    const lineStart = text.lastIndexOf('\n', offset - 1) + 1;
    const before = text.slice(0, lineStart);
    if (before !== this.beforeText) {
      this.before.textContent = before;
      this.beforeText = before;
    }
    this.lineText.data = text.slice(lineStart, offset);
    return this.marker.getBoundingClientRect();
  }

  dispose(): void {
    this.root.remove();
  }
}
