// The Markdown dialect: reading Markdown into the editor's document and writing it back.
import type { Node, Schema } from '@tiptap/pm/model';
import { readMarkdown } from './reader';
import { prepareMarkdownSafely, restoreMarkdownFromEditor, type MarkdownLoadContext } from './transforms';
import { writeMarkdown } from './writer';

export { dialectSchema, nodeSpecs, markSpecs } from './schema';
export {
  calloutSection,
  prepareMarkdownForEditor,
  prepareMarkdownSafely,
  restoreMarkdownFromEditor,
  type MarkdownLoadContext,
} from './transforms';
export { readMarkdown } from './reader';
export { sanitizeHtml } from './sanitize';
export { isMermaidSource } from './mermaid';
export { isRelativeMediaPath, mediaFileName } from './media';
export { markdownToHtml, markdownToPlainText } from './html';
export { inTextForm, textFormOf, type TextForm } from './textForm';
export { inertBody, inertText } from './inertHtml';

/** Markdown text to the editor's document, through the reading transforms; `schema` defaults to the dialect's. */
export function markdownToDocument(markdown: string, context: MarkdownLoadContext, schema?: Schema): Node {
  return readMarkdown(prepareMarkdownSafely(markdown, context), schema);
}

/** The editor's document as the Markdown its owner stores: written, then restored. */
export function serializeEditorMarkdown(doc: Node): string {
  return restoreMarkdownFromEditor(writeMarkdown(doc));
}

/** The Markdown of a selection (positions in `doc`), trimmed; its plain text when writing fails. */
export function serializeSelectionMarkdown(doc: Node, from: number, to: number): string {
  if (from === to) return '';
  try {
    const written = serializeEditorMarkdown(doc.cut(from, to)).trim();
    if (written !== '') return written;
  } catch {
    // Fall through to the plain text.
  }
  return doc.textBetween(from, to, '\n\n').trim();
}
