import type { ProvenanceRange, TextReplacement } from '../agent/provenanceRanges';
import type { DocJson, ProvenanceState } from '../agent/provenanceSnapshot';

// What an editor mounted for a tab offers its owner. The source editor implements
// SourceEditorHandle; the rendered editor registers a RenderedEditorHandle the same way.

export type EditorMode = 'rendered' | 'source';

export interface SelectionRange {
  from: number;
  to: number;
}

interface CommonEditorHandle {
  focus(): boolean;
  undo(): boolean;
  redo(): boolean;
  hasSelection(): boolean;
  getSelectedMarkdown(): string;
  getSelectedPlainText(): string;
  deleteSelection(): boolean;
  selectAll(): boolean;
}

export interface SourceEditorHandle extends CommonEditorHandle {
  getCursorOffset(): number | null;
  getSelectionRange(): SelectionRange | null;
  /** Puts the caret at the offset and focuses; 'top' scrolls its line to the top of the view. */
  focusAtOffset(offset: number, placement?: 'nearest' | 'top'): boolean;
  insertText(text: string): boolean;
  /**
   * The words of the editor's document, counted as it changes, when the editor holds the
   * tab's content of `contentVersion` (with what was typed since) and has counted the words of
   * that content; else null.
   */
  wordCount(contentVersion: number): number | null;
}

export interface RenderedEditorHandle extends CommonEditorHandle {
  hasRenderedEdits(): boolean;
  getMarkdownContent(): string;
  /** Hands edits whose Markdown is not written yet to the owner now. */
  flushMarkdown(): void;
  /** The AI blocks located in `markdown` (by default the editor's own current Markdown). */
  getAiProvenanceRanges(markdown?: string): ProvenanceRange[];
  /** Loads `markdown` with its AI ranges marked; answers the loaded document, or null. */
  applyAiProvenanceContent(markdown: string, ranges: ProvenanceRange[]): DocJson | null;
  getProvenanceSnapshot(): DocJson | null;
  getCursorMarkdownOffset(): number | null;
  getMarkdownSelectionRange(): SelectionRange | null;
  focusAtMarkdownOffset(offset: number): boolean;
  insertMarkdown(text: string): boolean;
  insertMediaFiles(files: File[]): Promise<boolean>;
}

export interface CursorRestoreProps {
  restoreCursorOffset: number | null;
  restoreCursorSequence: number | null;
  onCursorRestoreComplete?: (sequence: number) => void;
}

/** The properties every editor of a tab receives; the rendered editor takes a few more. */
export interface EditorProps extends CursorRestoreProps {
  content: string;
  filePath: string;
  /** The new text, with the replacements that made it when the editor knows them (the source editor does). */
  onChange(text: string, replacements?: readonly TextReplacement[]): void;
  onContextMenu(event: React.MouseEvent, filePath: string, mode: EditorMode): void;
  /** The tab's AI provenance, which the rendered editor shows as marks. */
  provenance?: ProvenanceState;
}
