// Mermaid diagrams: rendering to sanitised SVG (the library loads on first use), the diagram
// node's view with its source editor, and the normaliser that turns mermaid code into diagrams.
import { Extension } from '@tiptap/core';
import DOMPurify from 'dompurify';
import type { Node as PmNode } from '@tiptap/pm/model';
import { NodeSelection, Plugin, type EditorState, type Transaction } from '@tiptap/pm/state';
import type { EditorView, NodeView } from '@tiptap/pm/view';
import { isMermaidSource } from '../markdown';
import { decodeAttribute } from '../markdown/encoding';
import { whenVisible } from './visibility';
import { importWithRetry } from './lazyImport';
import { attachViewButton } from './diagramViewButton';
import { changedRanges, topLevelBlocksBetween, type TopLevelBlock } from './changedBlocks';
import { openDiagramPreview, previewSvg } from './previews';

type Mermaid = typeof import('mermaid').default;
let mermaid: Promise<Mermaid> | null = null;
let renderCounter = 0;

function loadMermaid(): Promise<Mermaid> {
  mermaid ??= importWithRetry(() => import('mermaid'))
    .then((module) => module.default)
    .catch((error: unknown) => {
      mermaid = null;
      throw error;
    });
  return mermaid;
}

const FONT_FAMILY = 'Inter, -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif';

// Drawings by theme and source: an export draws again every diagram the editor has shown.
const drawings = new Map<string, Promise<{ id: string; svg: string }>>();
const DRAWINGS_KEPT = 64;

/** The diagram source as sanitised SVG; rejects with the diagram library's error. Blank code renders as nothing. */
export async function renderMermaidSvg(code: string): Promise<string> {
  if (code.trim() === '') return '';
  const dark = document.documentElement.getAttribute('data-theme') === 'dark';
  const key = `${dark ? 'dark' : 'light'}\n${code}`;
  let drawing = drawings.get(key);
  if (!drawing) {
    drawing = drawMermaid(code, dark);
    drawings.set(key, drawing);
    drawing.catch(() => drawings.delete(key));
    if (drawings.size > DRAWINGS_KEPT) drawings.delete(drawings.keys().next().value!);
  }
  const { id, svg } = await drawing;
  // Each copy under an id of its own: the drawing's styles and markers refer to it.
  renderCounter += 1;
  return svg.replaceAll(id, `mendrel-mermaid-${Date.now()}-${renderCounter}`);
}

async function drawMermaid(code: string, dark: boolean): Promise<{ id: string; svg: string }> {
  const library = await loadMermaid();
  library.initialize({
    startOnLoad: false,
    securityLevel: 'strict',
    htmlLabels: false,
    flowchart: { htmlLabels: false },
    theme: dark ? 'dark' : 'default',
    fontFamily: FONT_FAMILY,
  });
  renderCounter += 1;
  const id = `mendrel-mermaid-${Date.now()}-${renderCounter}`;
  const { svg } = await library.render(id, code);
  const clean = DOMPurify.sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true },
    ADD_TAGS: ['br', 'div', 'foreignObject', 'p', 'span'],
    ADD_ATTR: ['aria-roledescription', 'class', 'height', 'role', 'style', 'viewBox', 'width', 'x', 'xmlns', 'y'],
    FORBID_TAGS: ['script'],
    FORBID_ATTR: ['onerror', 'onload', 'onclick', 'srcdoc'],
  });
  return { id, svg: clean };
}

/** The text a failed render shows. */
function renderFailure(error: unknown): string {
  const message = error instanceof Error ? error.message : '';
  return message ? `Mermaid render failed: ${message}` : 'Mermaid render failed. Check the diagram syntax.';
}

/**
 * Draws the diagram sections of static HTML (an agent's answer) in place, each once: a status
 * while it renders, then the drawing, or the failure with the diagram's source below it.
 */
export async function hydrateMermaidSections(root: HTMLElement): Promise<void> {
  const sections = [...root.querySelectorAll<HTMLElement>('section[data-mendrel-mermaid]')].filter(
    (section) => section.dataset.mermaidHydrated !== 'true',
  );
  await Promise.all(
    sections.map(async (section) => {
      const code = section.querySelector('code')?.textContent ?? decodeAttribute(section.getAttribute('data-mermaid-code') ?? '');
      section.dataset.mermaidHydrated = 'true';
      section.classList.add('mendrel-mermaid-agent-block');
      const status = document.createElement('div');
      status.className = 'mendrel-mermaid-status';
      status.textContent = 'Rendering diagram...';
      section.replaceChildren(status);
      try {
        section.innerHTML = await renderMermaidSvg(code);
      } catch (error) {
        status.textContent = renderFailure(error);
        status.classList.add('is-error');
        const source = document.createElement('pre');
        source.appendChild(document.createElement('code')).textContent = code;
        section.replaceChildren(status, source);
      }
    }),
  );
}

class DiagramView implements NodeView {
  dom: HTMLElement;
  private readonly preview: HTMLElement;
  private readonly panel: HTMLElement;
  private readonly textarea: HTMLTextAreaElement;
  private readonly previewButton: HTMLButtonElement;
  private readonly hideViewButton: () => void;
  private editing = false;
  private renderedCode: string | null = null;
  private renderSequence = 0;

  constructor(
    private node: PmNode,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
  ) {
    this.dom = document.createElement('section');
    this.dom.className = 'mendrel-mermaid-node';
    this.dom.contentEditable = 'false';
    const header = document.createElement('div');
    header.className = 'mendrel-mermaid-header';
    const label = document.createElement('span');
    label.textContent = 'Mermaid';
    this.previewButton = document.createElement('button');
    this.previewButton.type = 'button';
    this.previewButton.className = 'mendrel-mermaid-preview-button';
    this.previewButton.textContent = 'Preview';
    this.previewButton.setAttribute('aria-label', 'Preview Mermaid diagram');
    this.previewButton.addEventListener('click', () => this.stopEditing());
    header.append(label, this.previewButton);
    this.preview = document.createElement('div');
    this.preview.className = 'mendrel-mermaid-preview';
    this.preview.addEventListener('click', () => this.startEditing());
    this.panel = document.createElement('div');
    this.panel.className = 'mendrel-mermaid-editor';
    this.textarea = document.createElement('textarea');
    this.textarea.spellcheck = false;
    this.textarea.setAttribute('aria-label', 'Mermaid diagram source');
    // The code is written when editing ends: a change of the document while the text area has the
    // focus would make the editor take the selection, and the focus, back.
    this.textarea.addEventListener('blur', () => {
      this.writeCode();
      requestAnimationFrame(() => {
        if (this.editing && !this.dom.contains(document.activeElement)) this.stopEditing();
      });
    });
    this.panel.append(this.textarea);
    this.dom.append(header, this.preview, this.panel);
    this.hideViewButton = attachViewButton(
      this.dom,
      () => this.hasPreview(),
      () => this.openPreview(),
    );
    this.setEditing(this.code.trim() === '');
    if (this.editing) requestAnimationFrame(() => requestAnimationFrame(() => this.focusTextarea()));
  }

  private get code(): string {
    return this.node.attrs.code as string;
  }

  private setEditing(editing: boolean): void {
    this.editing = editing;
    if (editing) this.hideViewButton();
    this.dom.classList.toggle('is-editing', editing);
    this.panel.hidden = !editing;
    this.previewButton.hidden = !editing;
    this.textarea.value = this.code;
    if (!editing) whenVisible(this.preview, () => void this.renderPreview());
  }

  private focusTextarea(): void {
    this.textarea.focus();
    this.textarea.setSelectionRange(this.textarea.value.length, this.textarea.value.length);
  }

  private startEditing(): void {
    if (!this.view.editable || this.editing) return;
    this.setEditing(true);
    requestAnimationFrame(() => requestAnimationFrame(() => this.focusTextarea()));
  }

  private stopEditing(): void {
    this.writeCode();
    this.setEditing(false);
  }

  private writeCode(): void {
    const position = this.getPos();
    if (position === undefined || this.textarea.value === this.code) return;
    this.view.dispatch(this.view.state.tr.setNodeMarkup(position, undefined, { ...this.node.attrs, code: this.textarea.value }));
  }

  private async renderPreview(): Promise<void> {
    const code = this.code;
    if (code === this.renderedCode) return;
    this.renderedCode = code;
    const sequence = (this.renderSequence += 1);
    this.preview.classList.remove('is-empty', 'is-error');
    if (code.trim() === '') {
      this.preview.textContent = 'Empty Mermaid diagram';
      this.preview.classList.add('is-empty');
      return;
    }
    this.preview.textContent = 'Rendering diagram...';
    try {
      const svg = await renderMermaidSvg(code);
      if (sequence !== this.renderSequence) return;
      this.preview.innerHTML = svg;
    } catch (error) {
      if (sequence !== this.renderSequence) return;
      this.preview.textContent = renderFailure(error);
      this.preview.classList.add('is-error');
    }
  }

  /** Something to look at: a drawing, or the empty or failed diagram's message. */
  private hasPreview(): boolean {
    return !this.editing && this.renderedCode !== null && this.preview.textContent !== 'Rendering diagram...';
  }

  private openPreview(): void {
    const svg = this.preview.querySelector('svg');
    openDiagramPreview({
      isEmpty: this.preview.classList.contains('is-empty'),
      isError: this.preview.classList.contains('is-error'),
      message: this.preview.textContent || 'Empty Mermaid diagram',
      svg: svg ? previewSvg(svg) : null,
      title: 'Mermaid preview',
    });
  }

  destroy(): void {
    this.hideViewButton();
  }

  update(node: PmNode): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    if (!this.editing) whenVisible(this.preview, () => void this.renderPreview());
    return true;
  }

  selectNode(): void {
    this.dom.classList.add('ProseMirror-selectednode');
  }

  deselectNode(): void {
    this.dom.classList.remove('ProseMirror-selectednode');
  }

  stopEvent(event: Event): boolean {
    return this.panel.contains(event.target as globalThis.Node) || this.previewButton.contains(event.target as globalThis.Node);
  }

  ignoreMutation(): boolean {
    return true;
  }
}

export const diagramNodeViews = {
  mendrelMermaid: (node: PmNode, view: EditorView, getPos: () => number | undefined) => new DiagramView(node, view, getPos),
};

const FENCE_OPEN = /^ {0,3}(`{3}|~{3})\s*(?:mermaid|mmd)\s*$/i;

function isDiagramCode(node: PmNode): boolean {
  if (node.type.name !== 'codeBlock') return false;
  const language = ((node.attrs.language as string | null) ?? '').trim().toLowerCase();
  return language === 'mermaid' || language === 'mmd' || (language === '' && isMermaidSource(node.textContent));
}

interface Replacement {
  from: number;
  to: number;
  code: string;
}

// A typed fence run is looked for this many paragraphs back from the paragraph that changed.
const FENCE_RUN_REACH = 100;

/** A run of top-level paragraphs from a mermaid fence line through `block` to its closing fence. */
function fenceRunAround(doc: PmNode, block: TopLevelBlock): Replacement | null {
  const { index } = block;
  let openStart = block.start;
  for (let open = index; open >= 0 && open >= index - FENCE_RUN_REACH; open -= 1) {
    const opener = doc.child(open);
    if (open < index) openStart -= opener.nodeSize;
    if (opener.type.name !== 'paragraph') return null;
    const fence = FENCE_OPEN.exec(opener.textContent);
    if (!fence) continue;
    const lines: string[] = [];
    let closeStart = openStart + opener.nodeSize;
    for (let close = open + 1; close < doc.childCount; close += 1) {
      const candidate = doc.child(close);
      if (candidate.type.name !== 'paragraph') return null;
      if (candidate.textContent.trimEnd() === fence[1]) {
        if (close < index) return null;
        return { from: openStart, to: closeStart + candidate.nodeSize, code: lines.join('\n') };
      }
      lines.push(candidate.textContent);
      closeStart += candidate.nodeSize;
    }
    return null;
  }
  return null;
}

/**
 * Turns mermaid code blocks and typed mermaid fence runs between `from` and `to` into diagrams;
 * null when there is nothing to turn.
 */
export function normaliseDiagrams(state: EditorState, from = 0, to = state.doc.content.size): Transaction | null {
  const { doc, schema } = state;
  const found = new Map<number, Replacement>();
  doc.nodesBetween(from, to, (node, position) => {
    if (isDiagramCode(node)) found.set(position, { from: position, to: position + node.nodeSize, code: node.textContent });
    return !node.isTextblock && !node.isAtom;
  });
  for (const block of topLevelBlocksBetween(doc, from, to)) {
    const run = fenceRunAround(doc, block);
    if (run) found.set(run.from, run);
  }
  if (found.size === 0) return null;
  const tr = state.tr;
  const selection = state.selection.from;
  let selectAt: number | null = null;
  for (const replacement of [...found.values()].sort((a, b) => b.from - a.from)) {
    const atEnd = replacement.to === doc.content.size;
    tr.replaceWith(replacement.from, replacement.to, schema.nodes.mendrelMermaid!.create({ code: replacement.code }));
    // Nothing after the diagram: a paragraph to write on below it.
    if (atEnd) tr.insert(tr.mapping.map(replacement.to), schema.nodes.paragraph!.create());
    if (selection >= replacement.from && selection <= replacement.to) selectAt = replacement.from;
  }
  if (selectAt !== null) tr.setSelection(NodeSelection.create(tr.doc, tr.mapping.map(selectAt, -1)));
  return tr;
}

/** The range of the final document that the transactions changed, or null. */
function changedRange(transactions: readonly Transaction[], size: number): { from: number; to: number } | null {
  let from = Infinity;
  let to = -Infinity;
  transactions.forEach((tr, index) => {
    // Ranges of earlier transactions are carried through the later ones.
    const later = transactions.slice(index + 1);
    for (const range of changedRanges(tr)) {
      let start = range.from;
      let end = range.to;
      for (const next of later) {
        start = next.mapping.map(start, -1);
        end = next.mapping.map(end, 1);
      }
      from = Math.min(from, start);
      to = Math.max(to, end);
    }
  });
  return from <= to ? { from: Math.max(0, from), to: Math.min(size, to) } : null;
}

export const Diagrams = Extension.create({
  name: 'mendrelDiagrams',
  addProseMirrorPlugins() {
    return [
      new Plugin({
        props: { nodeViews: diagramNodeViews },
        appendTransaction: (transactions, _old, state) => {
          const range = changedRange(transactions, state.doc.content.size);
          return range ? normaliseDiagrams(state, range.from, range.to) : null;
        },
      }),
    ];
  },
});
