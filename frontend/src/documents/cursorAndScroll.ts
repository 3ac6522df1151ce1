import type { EditorMode, RenderedEditorHandle, SourceEditorHandle } from '../editor/handles';
import type { DocumentsCore } from './core';
import { renderedProvenance } from './provenance';
import { editorMode, findTab, type CursorRestoreRequest } from './state';
import type { ProvenanceFields } from './tabs';

// Room above a revealed heading, as in the source editor.
const REVEAL_MARGIN_PX = 24;

type TakeEdit = (path: string, text: string, provenance: ProvenanceFields) => void;

/** The editors' modes, carets and scroll offsets, kept across a switch of mode or a fresh editor. */
export class CursorAndScroll {
  private cursorSequence = 0;

  constructor(
    private readonly core: DocumentsCore,
    private readonly takeEdit: TakeEdit,
    /** Brings the tab's AI provenance up to date with what the source editor typed. */
    private readonly settleSourceEdits: (path: string) => void,
  ) {}

  /** Shows a document in the rendered editor (the active one as the mode switch does). */
  showRendered(path: string): void {
    const state = this.core.getState();
    if (editorMode(state, path) === 'rendered') return;
    if (state.activePath === path) this.toggleEditorMode();
    else this.core.commit({ editorModes: { ...state.editorModes, [path]: 'rendered' } });
  }

  toggleEditorMode(): void {
    const path = this.core.getState().activePath;
    if (path === null) return;
    const current = editorMode(this.core.getState(), path);
    const mode: EditorMode = current === 'rendered' ? 'source' : 'rendered';
    if (current === 'rendered') this.flushRenderedEdits(path);
    else this.settleSourceEdits(path);
    let offset: number | null = null;
    try {
      offset = this.cursorOffset(path, current);
    } catch (error) {
      console.info('[Mendrel Source Toggle]', 'Cursor restore failed', error);
    }
    let scroll: number | null = null;
    try {
      scroll = this.captureScroll(path);
    } catch (error) {
      console.info('[Mendrel Source Toggle]', 'Scroll capture failed', error);
    }
    const state = this.core.getState();
    const cursorRestore = offset === null ? state.cursorRestore : this.cursorRequest(path, offset, mode);
    this.core.commit({ cursorRestore, editorModes: { ...state.editorModes, [path]: mode } });
    if (scroll !== null) this.restoreScroll(path, scroll);
  }

  /** The rendered editor's Markdown and its AI provenance written back to the tab when it holds edits; the Markdown it stands for now. */
  writeBackRenderedEdits(path: string): string {
    const { activeText } = this.core.getState();
    const handle = this.core.handles.rendered(path);
    if (!handle?.hasRenderedEdits()) return activeText;
    const markdown = handle.getMarkdownContent();
    // A blank editor over a text that is not blank is an editor that failed, not an edit.
    if (markdown.trim() === '' && activeText.trim() !== '') return activeText;
    const tab = findTab(this.core.getState(), path);
    const editor = { document: handle.getProvenanceSnapshot(), ranges: handle.getAiProvenanceRanges(markdown) };
    if (tab) this.takeEdit(path, markdown, renderedProvenance(markdown, tab, editor));
    return markdown;
  }

  private flushRenderedEdits(path: string): void {
    try {
      this.writeBackRenderedEdits(path);
    } catch (error) {
      console.info('[Mendrel Source Toggle]', 'Markdown flush failed', error);
    }
  }

  /** A request that the editor of the document in `mode` puts the caret at `offset` and takes the focus. */
  cursorRequest(path: string, offset: number, mode = editorMode(this.core.getState(), path)): CursorRestoreRequest {
    return { filePath: path, mode, offset, sequence: (this.cursorSequence += 1) };
  }

  completeCursorRestore(sequence: number): void {
    if (this.core.getState().cursorRestore?.sequence === sequence) this.core.commit({ cursorRestore: null });
  }

  cursorOffset(path: string, mode = editorMode(this.core.getState(), path)): number | null {
    const { handles } = this.core;
    const rendered = mode === 'rendered' ? handles.rendered(path) : undefined;
    if (rendered) return rendered.getCursorMarkdownOffset();
    return handles.source(path)?.getCursorOffset() ?? null;
  }

  focusEditor(path: string, mode = editorMode(this.core.getState(), path), offset: number | null = null): void {
    const { handles } = this.core;
    this.nextFrame(() =>
      this.nextFrame(() => {
        const rendered = mode === 'rendered' ? handles.rendered(path) : undefined;
        const source = handles.source(path);
        if (rendered) rendered.focus();
        else if (offset !== null) source?.focusAtOffset(offset);
        else source?.focus();
      }),
    );
  }

  /** Moves the document's editor to a Markdown offset, scrolled to the top of the view, with the caret there. */
  revealOffset(path: string, offset: number): void {
    const { handles } = this.core;
    const rendered = editorMode(this.core.getState(), path) === 'rendered' ? handles.rendered(path) : undefined;
    if (rendered) {
      rendered.focusAtMarkdownOffset(offset);
      this.scrollCaretToTop(path);
    } else handles.source(path)?.focusAtOffset(offset, 'top');
  }

  /** Scrolls the block holding the caret to the top of the document's scroll area, as the source editor does. */
  private scrollCaretToTop(path: string): void {
    const container = this.core.handles.scrollContainer(path);
    const node = typeof document === 'undefined' ? null : document.getSelection()?.focusNode;
    const element = node instanceof Element ? node : node?.parentElement;
    if (!container || !element || !container.contains(element)) return;
    container.scrollTop += element.getBoundingClientRect().top - container.getBoundingClientRect().top - REVEAL_MARGIN_PX;
  }

  undo(): boolean {
    return this.activeHandle()?.undo() ?? false;
  }

  redo(): boolean {
    return this.activeHandle()?.redo() ?? false;
  }

  private activeHandle() {
    const path = this.core.getState().activePath;
    return path === null ? undefined : this.editorHandle(path);
  }

  /** The handle of the editor showing the document in a mode; the source editor stands in for a missing rendered one. */
  editorHandle(path: string, mode = editorMode(this.core.getState(), path)): RenderedEditorHandle | SourceEditorHandle | undefined {
    const rendered = mode === 'rendered' ? this.core.handles.rendered(path) : undefined;
    return rendered ?? this.core.handles.source(path);
  }

  /** Whether the caret is in the document's editor. */
  editorHasFocus(path: string): boolean {
    if (typeof document === 'undefined') return false;
    return this.core.handles.scrollContainer(path)?.contains(document.activeElement) ?? false;
  }

  /** The scroll offset of the pane or area around the document's editor. */
  captureScroll(path: string): number | null {
    return this.core.handles.scrollContainer(path)?.scrollTop ?? null;
  }

  restoreScroll(path: string, value: number | null): void {
    if (value === null) return;
    this.nextFrame(() =>
      this.nextFrame(() => {
        const container = this.core.handles.scrollContainer(path);
        if (container) container.scrollTop = value;
      }),
    );
  }

  private nextFrame(callback: () => void): void {
    const { env } = this.core;
    if (env.nextFrame) env.nextFrame(callback);
    else if (typeof requestAnimationFrame === 'function') requestAnimationFrame(callback);
    else setTimeout(callback, 0);
  }
}
