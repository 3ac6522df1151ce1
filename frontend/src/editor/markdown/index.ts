// The Markdown dialect: reading Markdown into the editor's document and writing it back.
import type { Node, Schema } from '@tiptap/pm/model';
import { writeKeepingSources, sourceRecorder } from './blockSources';
import { mappedText } from './mappedLines';
import { readMarkdown } from './reader';
import { prepareMarkdownLinesSafely, restoreMarkdownFromEditor, type FootnoteScope, type MarkdownLoadContext } from './transforms';
import { withoutByteOrderMark } from './textForm';
import { topLevelBlocks, writeMarkdown, writeTopLevelBlock } from './writer';

export { dialectSchema, nodeSpecs, markSpecs } from './schema';
export {
  calloutSection,
  footnoteScope,
  prepareMarkdownForEditor,
  prepareMarkdownSafely,
  restoreMarkdownFromEditor,
  type FootnoteScope,
  type MarkdownLoadContext,
} from './transforms';
export { readMarkdown } from './reader';
export { sanitizeHtml } from './sanitize';
export { isMermaidSource } from './mermaid';
export { isRelativeMediaPath, mediaFileName } from './media';
export { markdownToHtml, markdownToPlainText } from './html';
export { inTextForm, textFormOf, type TextForm } from './textForm';
export { inertBody, inertText } from './inertHtml';

/**
 * Markdown text to the editor's document, through the reading transforms; `schema` defaults to
 * the dialect's. Each top-level block remembers the text it was read from, for writing. A part of
 * a longer text is read with that text's `footnotes` (`footnoteScope`).
 */
export function markdownToDocument(markdown: string, context: MarkdownLoadContext, schema?: Schema, footnotes?: FootnoteScope): Node {
  const prepared = prepareMarkdownLinesSafely(markdown, context, footnotes);
  const sources = sourceRecorder(withoutByteOrderMark(markdown), prepared);
  const doc = readMarkdown(mappedText(prepared), schema, sources.place);
  sources.finish();
  return doc;
}

/** The document written whole in the writer's forms, then restored: how a changed block is written. */
export function serializeInWriterForms(doc: Node): string {
  return restoreMarkdownFromEditor(writeMarkdown(doc));
}

/**
 * The editor's document as the Markdown its owner stores: the blocks read from Markdown and not
 * changed since keep their text, the others are written and restored.
 */
export function serializeEditorMarkdown(doc: Node): string {
  const kept = writeKeepingSources(topLevelBlocks(doc), (blocks, index) => restoreMarkdownFromEditor(writeTopLevelBlock(blocks, index)));
  return kept ?? serializeInWriterForms(doc);
}

/** The Markdown of a selection (positions in `doc`), trimmed; its plain text when writing fails. */
export function serializeSelectionMarkdown(doc: Node, from: number, to: number): string {
  if (from === to) return '';
  try {
    // A selection is written in the writer's forms: it has no text of its own around its blocks.
    const written = serializeInWriterForms(doc.cut(from, to)).trim();
    if (written !== '') return written;
  } catch {
    // Fall through to the plain text.
  }
  return doc.textBetween(from, to, '\n\n').trim();
}
