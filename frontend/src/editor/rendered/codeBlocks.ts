// Code blocks in the rendered editor: a toolbar with the language and a copy button, highlighted
// tokens as decorations (recomputed only for the blocks a change touched), and Ctrl-A inside.
import { Extension } from '@tiptap/core';
import type { HighlighterCore } from '@shikijs/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, TextSelection, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView, type NodeView } from '@tiptap/pm/view';
import { changedRanges } from './changedBlocks';
import { grammarFor, loadHighlighter, tokenize } from './codeHighlight';

const COPIED_MS = 3000;

/** Copies text through the system clipboard, else through a hidden text area and the copy command. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const area = document.createElement('textarea');
    area.value = text;
    area.readOnly = true;
    area.style.cssText = 'position:fixed;opacity:0;pointer-events:none;';
    document.body.appendChild(area);
    area.select();
    const copied = document.execCommand('copy');
    area.remove();
    return copied;
  }
}

class CodeBlockView implements NodeView {
  dom: HTMLPreElement;
  contentDOM: HTMLElement;
  private readonly language: HTMLSpanElement;
  private readonly copyButton: HTMLButtonElement;
  private copiedTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private node: PmNode,
    private readonly onDestroy: () => void,
  ) {
    this.dom = document.createElement('pre');
    this.dom.className = 'mendrel-code-block';
    const toolbar = document.createElement('div');
    toolbar.className = 'mendrel-code-toolbar';
    toolbar.contentEditable = 'false';
    this.language = document.createElement('span');
    this.language.className = 'mendrel-code-language';
    this.copyButton = document.createElement('button');
    this.copyButton.type = 'button';
    this.copyButton.className = 'mendrel-code-copy-button';
    this.copyButton.dataset.mendrelCopyCode = 'true';
    this.copyButton.tabIndex = -1;
    this.copyButton.addEventListener('mousedown', (event) => event.preventDefault());
    this.copyButton.addEventListener('click', () => void this.copy());
    this.showCopied(false);
    toolbar.append(this.language, this.copyButton);
    this.contentDOM = document.createElement('code');
    this.dom.append(toolbar, this.contentDOM);
    this.render();
  }

  private render(): void {
    const language = this.node.attrs.language as string | null;
    if (language) this.dom.dataset.language = language;
    else delete this.dom.dataset.language;
    this.language.textContent = language ?? '';
    this.contentDOM.className = language ? `language-${language}` : '';
  }

  private showCopied(copied: boolean): void {
    const label = copied ? 'Code copied' : 'Copy code';
    this.copyButton.textContent = copied ? '✓' : '⧉';
    this.copyButton.setAttribute('aria-label', label);
    this.copyButton.title = label;
    if (copied) this.copyButton.dataset.copied = 'true';
    else delete this.copyButton.dataset.copied;
  }

  private async copy(): Promise<void> {
    if (!(await copyText(this.node.textContent))) return;
    this.showCopied(true);
    if (this.copiedTimer !== null) clearTimeout(this.copiedTimer);
    this.copiedTimer = setTimeout(() => {
      this.copiedTimer = null;
      this.showCopied(false);
    }, COPIED_MS);
  }

  update(node: PmNode): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    this.render();
    return true;
  }

  stopEvent(event: Event): boolean {
    return this.copyButton.contains(event.target as globalThis.Node);
  }

  ignoreMutation(mutation: MutationRecord | { type: 'selection'; target: globalThis.Node }): boolean {
    return !this.contentDOM.contains(mutation.target);
  }

  destroy(): void {
    if (this.copiedTimer !== null) clearTimeout(this.copiedTimer);
    this.onDestroy();
  }
}

interface HighlightState {
  decorations: DecorationSet;
  /** Code blocks still to highlight, by position. */
  pending: number[];
}

const highlightKey = new PluginKey<HighlightState>('mendrelCodeHighlight');
const HIGHLIGHTER_READY = 'mendrelHighlighterReady';
const HIGHLIGHT_SLICE = 'mendrelHighlightSlice';
// Highlighting a whole long document at once would hold the page for seconds: it goes in
// slices of this many milliseconds, one a frame.
const SLICE_MS = 8;

function blockDecorations(instance: HighlighterCore, node: PmNode, position: number): Decoration[] {
  const grammar = grammarFor(node.attrs.language as string | null);
  if (!grammar || node.textContent === '') return [];
  return tokenize(instance, grammar, node.textContent).map((token) =>
    Decoration.inline(position + 1 + token.from, position + 1 + token.to, {
      class: `mendrel-shiki-token mendrel-token-${token.category}`,
    }),
  );
}

const highlightable = (node: PmNode) => node.type.name === 'codeBlock' && grammarFor(node.attrs.language as string | null) !== null;

/** Whether the document has a code block the highlighter knows the language of. */
function hasHighlightableBlocks(doc: PmNode): boolean {
  let found = false;
  doc.descendants((node) => {
    found ||= highlightable(node);
    return !found && !node.isTextblock && !node.isAtom;
  });
  return found;
}

/** Adds the drawn code blocks at `positions` that have no highlighting yet to those pending. */
function withDrawnBlocks(doc: PmNode, state: HighlightState, positions: number[]): HighlightState {
  const pending = new Set(state.pending);
  for (const position of positions) {
    const node = doc.nodeAt(position);
    if (node && highlightable(node) && state.decorations.find(position, position + node.nodeSize).length === 0) pending.add(position);
  }
  return { decorations: state.decorations, pending: [...pending] };
}

/** Highlights pending blocks until the slice's time is used up. */
function highlightSlice(instance: HighlighterCore, doc: PmNode, state: HighlightState): HighlightState {
  const started = performance.now();
  const added: Decoration[] = [];
  let done = 0;
  for (const position of state.pending) {
    if (performance.now() - started > SLICE_MS) break;
    done += 1;
    const node = doc.nodeAt(position);
    if (node && highlightable(node)) added.push(...blockDecorations(instance, node, position));
  }
  return { decorations: state.decorations.add(doc, added), pending: state.pending.slice(done) };
}

/** The state after `tr`: mapped, and the code blocks its changes touched highlighted again at once. */
function updatedState(instance: HighlighterCore | null, tr: Transaction, old: HighlightState, wantHighlighter: () => void): HighlightState {
  let decorations = old.decorations.map(tr.mapping, tr.doc);
  const touched = new Map<number, PmNode>();
  for (const { from, to } of changedRanges(tr)) {
    tr.doc.nodesBetween(from, to, (node, position) => {
      if (node.type.name === 'codeBlock') touched.set(position, node);
      return !node.isTextblock && !node.isAtom;
    });
  }
  const pending = old.pending.map((position) => tr.mapping.map(position)).filter((position) => !touched.has(position));
  if (!instance) {
    if ([...touched.values()].some(highlightable)) wantHighlighter();
    return { decorations, pending };
  }
  for (const [position, node] of touched) {
    decorations = decorations.remove(decorations.find(position, position + node.nodeSize));
    decorations = decorations.add(tr.doc, blockDecorations(instance, node, position));
  }
  return { decorations, pending };
}

/**
 * Code blocks are highlighted as they are drawn: a long document draws only the blocks near the
 * view, and highlighting all of its blocks would take a slice of every frame, and of every key
 * typed meanwhile, for seconds.
 */
export const CodeBlocks = Extension.create({
  name: 'mendrelCodeBlocks',
  addProseMirrorPlugins() {
    let instance: HighlighterCore | null = null;
    let wanted = false;
    // The positions of the drawn code blocks, and of those drawn since the last slice.
    const drawn = new Set<() => number | undefined>();
    let drawnSinceSlice: (() => number | undefined)[] = [];
    const positionsOf = (blocks: Iterable<() => number | undefined>) =>
      [...blocks].map((getPos) => getPos()).filter((position) => typeof position === 'number');
    // Shiki loads only once a document has code in a language it knows.
    const requestHighlighter = (view: EditorView) => {
      if (instance || !wanted) return;
      loadHighlighter()
        .then((ready) => {
          instance = ready;
          drawnSinceSlice = [];
          if (!view.isDestroyed) view.dispatch(view.state.tr.setMeta(HIGHLIGHTER_READY, positionsOf(drawn)));
        })
        .catch((error: unknown) => console.info('[Mendrel Code Highlight]', error));
    };
    let slice = 0;
    const scheduleSlice = (view: EditorView) => {
      if (slice || !instance || (highlightKey.getState(view.state)!.pending.length === 0 && drawnSinceSlice.length === 0)) return;
      slice = requestAnimationFrame(() => {
        slice = 0;
        const positions = positionsOf(drawnSinceSlice);
        drawnSinceSlice = [];
        if (!view.isDestroyed) view.dispatch(view.state.tr.setMeta(HIGHLIGHT_SLICE, positions));
      });
    };
    return [
      new Plugin({
        key: highlightKey,
        state: {
          init: (): HighlightState => ({ decorations: DecorationSet.empty, pending: [] }),
          apply: (tr, old, _oldState, newState) => {
            const ready = tr.getMeta(HIGHLIGHTER_READY) as number[] | undefined;
            if (ready) return withDrawnBlocks(newState.doc, { decorations: DecorationSet.empty, pending: [] }, ready);
            const state = tr.docChanged ? updatedState(instance, tr, old, () => (wanted = true)) : old;
            const drawnBlocks = tr.getMeta(HIGHLIGHT_SLICE) as number[] | undefined;
            return drawnBlocks && instance
              ? highlightSlice(instance, newState.doc, withDrawnBlocks(newState.doc, state, drawnBlocks))
              : state;
          },
        },
        props: {
          decorations: (state) => highlightKey.getState(state)!.decorations,
          nodeViews: {
            codeBlock: (node, view, getPos) => {
              drawn.add(getPos);
              drawnSinceSlice.push(getPos);
              scheduleSlice(view);
              return new CodeBlockView(node, () => drawn.delete(getPos));
            },
          },
          handleKeyDown: (view, event) => {
            if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== 'a' || event.shiftKey || event.altKey) return false;
            const { $from } = view.state.selection;
            if ($from.parent.type.name !== 'codeBlock') return false;
            view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, $from.start(), $from.end())));
            return true;
          },
        },
        view: (view) => {
          wanted = hasHighlightableBlocks(view.state.doc);
          requestHighlighter(view);
          return {
            // A failed creation is tried again at a later update.
            update: (updated) => {
              requestHighlighter(updated);
              scheduleSlice(updated);
            },
            destroy: () => {
              cancelAnimationFrame(slice);
              slice = 0;
            },
          };
        },
      }),
    ];
  },
});
