// Block and inline math: a KaTeX preview (KaTeX loads with the first formula), and a formula
// editor that opens on a click.
import type { Node as PmNode } from '@tiptap/pm/model';
import { NodeSelection } from '@tiptap/pm/state';
import type { EditorView, NodeView } from '@tiptap/pm/view';
import { whenVisible } from './visibility';
import { importWithRetry } from './lazyImport';

type Katex = typeof import('katex').default;
let katex: Promise<Katex> | null = null;

function loadKatex(): Promise<Katex> {
  katex ??= Promise.all([importWithRetry(() => import('katex')), importWithRetry(() => import('katex/dist/katex.min.css'))])
    .then(([module]) => module.default)
    .catch((error: unknown) => {
      katex = null;
      throw error;
    });
  return katex;
}

/** Draws `latex` into `target`: KaTeX with trust off and no throwing; an error shows the LaTeX itself. */
export function renderLatex(target: HTMLElement, latex: string, displayMode: boolean): void {
  target.classList.remove('is-empty', 'is-error');
  if (latex.trim() === '') {
    target.textContent = 'Empty formula';
    target.classList.add('is-empty');
    return;
  }
  target.textContent = latex;
  whenVisible(
    target,
    () =>
      void loadKatex().then(
        (library) => {
          if (target.dataset.latex !== undefined && target.dataset.latex !== latex) return;
          try {
            library.render(latex, target, { displayMode, throwOnError: true, trust: false, strict: 'ignore' });
          } catch {
            target.textContent = latex;
            target.classList.add('is-error');
          }
        },
        (error: unknown) => console.info('[Mendrel Math]', error),
      ),
  );
}

class MathView implements NodeView {
  dom: HTMLElement;
  private readonly preview: HTMLElement;
  private readonly input: HTMLTextAreaElement | HTMLInputElement;
  private editing = false;

  constructor(
    private node: PmNode,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
    private readonly block: boolean,
  ) {
    this.dom = document.createElement(block ? 'div' : 'span');
    this.dom.className = 'tiptap-mathematics-render tiptap-mathematics-render--editable mendrel-math-node';
    this.dom.dataset.type = block ? 'block-math' : 'inline-math';
    this.preview = document.createElement(block ? 'div' : 'span');
    this.preview.className = 'mendrel-math-preview';
    this.input = block ? document.createElement('textarea') : document.createElement('input');
    this.input.className = 'mendrel-math-input';
    this.input.spellcheck = false;
    this.input.hidden = true;
    this.dom.append(this.preview, this.input);
    this.preview.addEventListener('click', () => this.open());
    this.input.addEventListener('keydown', (event) => this.onKey(event as KeyboardEvent));
    this.input.addEventListener('input', () => this.sizeInput());
    this.input.addEventListener('blur', () => requestAnimationFrame(() => this.editing && this.close(true)));
    this.render();
  }

  private get latex(): string {
    return this.node.attrs.latex as string;
  }

  private render(): void {
    this.dom.dataset.latex = this.latex;
    this.preview.dataset.latex = this.latex;
    renderLatex(this.preview, this.latex, this.block);
  }

  private sizeInput(): void {
    if (this.input instanceof HTMLInputElement) this.input.size = Math.max(8, Math.min(48, this.input.value.length + 2));
  }

  private open(): void {
    if (!this.view.editable || this.editing) return;
    this.editing = true;
    this.input.value = this.latex;
    this.input.hidden = false;
    this.sizeInput();
    this.input.focus();
    this.input.setSelectionRange(this.input.value.length, this.input.value.length);
  }

  private close(save: boolean): void {
    this.editing = false;
    this.input.hidden = true;
    const latex = this.input.value.trim();
    const position = this.getPos();
    if (save && latex !== this.latex && position !== undefined) {
      this.view.dispatch(this.view.state.tr.setNodeMarkup(position, undefined, { ...this.node.attrs, latex }));
    }
  }

  private onKey(event: KeyboardEvent): void {
    event.stopPropagation();
    const saves = this.block ? event.key === 'Enter' && (event.ctrlKey || event.metaKey) : event.key === 'Enter';
    if (event.key === 'Escape' || saves) {
      event.preventDefault();
      this.close(saves);
      const position = this.getPos();
      if (position !== undefined) this.view.dispatch(this.view.state.tr.setSelection(NodeSelection.create(this.view.state.doc, position)));
      this.view.focus();
    }
  }

  update(node: PmNode): boolean {
    if (node.type !== this.node.type) return false;
    const changed = node.attrs.latex !== this.latex;
    this.node = node;
    if (changed) this.render();
    return true;
  }

  stopEvent(event: Event): boolean {
    return this.input.contains(event.target as globalThis.Node);
  }

  ignoreMutation(): boolean {
    return true;
  }
}

export const mathNodeViews = {
  blockMath: (node: PmNode, view: EditorView, getPos: () => number | undefined) => new MathView(node, view, getPos, true),
  inlineMath: (node: PmNode, view: EditorView, getPos: () => number | undefined) => new MathView(node, view, getPos, false),
};
