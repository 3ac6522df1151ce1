// Callouts and footnotes typed into the rendered editor become what they stand for on Enter, as
// they would have had they been loaded: typed text is written escaped ("\[!NOTE\]", "\[^1\]"),
// so the escapes of exactly these forms are undone and the Markdown is read again. A footnote
// definition is converted only where the user typed it: the same escapes read from the file are
// text its author meant as text.
import type { Editor } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { Transform } from '@tiptap/pm/transform';
import { Plugin, PluginKey, TextSelection, type EditorState } from '@tiptap/pm/state';
import { markdownToDocument, serializeEditorMarkdown } from '../markdown';
import { mapOutsideFences } from '../markdown/fences';
import { cursorMarkerToken } from './markdownOffsets';
import { SILENT_CHANGE } from './silentChange';

/** The text a written (escaped) piece of Markdown stands for. */
function unescapeMarkdown(written: string): string {
  return written
    .replace(/\\([!-/:-@[-`{-~])/g, '$1')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&');
}

// "> \[!TYPE\]" as the writer puts a typed callout header.
const WRITTEN_CALLOUT_HEADER = /^> \\\[!((?:[A-Za-z0-9-]|\\_)+)\\\]/;

/**
 * Enter on an empty paragraph that ends a top-level quote whose first line is a callout header
 * ("[!NOTE] Title"): the quote, without that paragraph, becomes a callout followed by an empty
 * paragraph holding the cursor.
 */
export function calloutFromTypedQuote(editor: Editor): boolean {
  const { $from, empty } = editor.state.selection;
  if (!empty || editor.view.composing || $from.depth !== 2 || $from.parent.content.size !== 0) return false;
  const quote = $from.node(1);
  if (quote.type.name !== 'blockquote' || $from.index(1) !== quote.childCount - 1 || quote.childCount < 2) return false;
  const { schema } = editor.state;
  const typed = schema.node('doc', null, [quote.copy(quote.content.cut(0, quote.content.size - $from.parent.nodeSize))]);
  const [header, ...body] = serializeEditorMarkdown(typed).split('\n');
  const type = WRITTEN_CALLOUT_HEADER.exec(header!);
  if (!type) return false;
  const markdown = [header!.replace(WRITTEN_CALLOUT_HEADER, `> [!${unescapeMarkdown(type[1]!)}]`), ...body].join('\n');
  const callout = markdownToDocument(markdown, 'editor-content-sync', schema).firstChild;
  if (callout?.type.name !== 'mendrelHtmlBlock' || !/data-mendrel-callout/.test(callout.attrs.html as string)) return false;
  const start = $from.before(1);
  const tr = editor.state.tr.replaceWith(start, $from.after(1), [callout, schema.nodes.paragraph!.create()]);
  editor.view.dispatch(tr.setSelection(TextSelection.create(tr.doc, start + callout.nodeSize + 1)).scrollIntoView());
  return true;
}

// A definition "[^id]: text" starting a top-level line, and a reference "[^id]", as written.
const WRITTEN_DEFINITION = /^\\\[\^((?:[^\\\]\n]|\\[^\]\n])+)\\\]:/gm;
const WRITTEN_REFERENCE = /\\\[\^((?:[^\\\]\n]|\\[^\]\n])+)\\\](?!:)/g;
const DEFINITION_TEXT = /^\[\^[^\]\n]+\]:/;

const isDefinitionParagraph = (node: PmNode | null | undefined): node is PmNode =>
  node?.type.name === 'paragraph' && DEFINITION_TEXT.test(node.textContent);

/**
 * The starts of the top-level paragraphs that the user's typing made definitions of, followed
 * through every change. Only these become footnotes: the same text loaded from the file was
 * written escaped by its author, who wanted it as text.
 */
const typedDefinitions = new PluginKey<readonly number[]>('mendrelTypedFootnoteDefinitions');

export const typedDefinitionsPlugin = (): Plugin<readonly number[]> =>
  new Plugin<readonly number[]>({
    key: typedDefinitions,
    state: {
      init: () => [],
      apply: (tr, starts, old, state) => {
        if (!tr.docChanged) return starts;
        const kept = starts.flatMap((start) => {
          const mapped = tr.mapping.mapResult(start, 1);
          return mapped.deleted ? [] : [mapped.pos];
        });
        if (tr.getMeta(SILENT_CHANGE)) return kept;
        const { $head } = state.selection;
        // A definition this edit made, not one that read so before it.
        if ($head.depth !== 1 || !isDefinitionParagraph($head.parent) || isDefinitionParagraph(old.selection.$head.parent)) return kept;
        const start = $head.before(1);
        return kept.includes(start) ? kept : [...kept, start];
      },
    },
  });

/** The typed definitions the document still holds, by their starts. */
function typedDefinitionStarts(state: EditorState): number[] {
  const starts = typedDefinitions.getState(state) ?? [];
  return starts.filter((start) => start <= state.doc.content.size && isDefinitionParagraph(state.doc.resolve(start).nodeAfter));
}

function holdsAiProvenance(doc: PmNode): boolean {
  let found = false;
  doc.descendants((node) => {
    found ||= node.type.name === 'mendrelAiGeneratedBlock' || node.marks.some((mark) => mark.type.name.startsWith('mendrelAi'));
    return !found;
  });
  return found;
}

/**
 * The document's Markdown with the definitions written after `mark` unescaped (and the mark
 * dropped), and the references to them; null without any.
 */
function withTypedFootnotes(markdown: string, mark: string): string | null {
  const ids = new Set<string>();
  const markedDefinition = new RegExp(`^${mark}${WRITTEN_DEFINITION.source.slice(1)}`, 'gm');
  const defined = mapOutsideFences(markdown, (run) =>
    run.replace(markedDefinition, (_, id: string) => {
      ids.add(unescapeMarkdown(id));
      return `[^${unescapeMarkdown(id)}]:`;
    }),
  );
  if (ids.size === 0) return null;
  return mapOutsideFences(defined, (run) =>
    run.replace(WRITTEN_REFERENCE, (whole, label: string) => (ids.has(unescapeMarkdown(label)) ? `[^${unescapeMarkdown(label)}]` : whole)),
  );
}

/**
 * Enter on an empty top-level paragraph, or at the end of a typed definition ("[^id]: text"),
 * while the document holds definitions the user typed: the document is read again with them as
 * footnotes, as one undoable edit, and the cursor goes to that empty paragraph, or to a new one
 * where the definition was (the end of the document when its place is lost).
 */
export function footnotesFromTypedDefinitions(editor: Editor): boolean {
  const { state } = editor;
  const { $from, empty } = state.selection;
  if (!empty || editor.view.composing || $from.depth !== 1 || $from.parent.type.name !== 'paragraph') return false;
  const starts = typedDefinitionStarts(state);
  const emptyLine = $from.parent.content.size === 0;
  const endOfDefinition = $from.parentOffset === $from.parent.content.size && starts.includes($from.before(1));
  // Reading the document again would drop its AI marks, which Markdown does not hold.
  if (starts.length === 0 || (!emptyLine && !endOfDefinition) || holdsAiProvenance(state.doc)) return false;
  const marker = cursorMarkerToken();
  const definitionMark = cursorMarkerToken();
  const marked = state.tr;
  if (emptyLine) marked.insertText(marker, $from.pos);
  else marked.insert($from.after(), editor.schema.nodes.paragraph!.create(null, editor.schema.text(marker)));
  for (const start of starts) marked.insertText(definitionMark, marked.mapping.map(start) + 1);
  const markdown = withTypedFootnotes(serializeEditorMarkdown(marked.doc), definitionMark);
  if (markdown === null) return false;
  const read = markdownToDocument(markdown.replaceAll(definitionMark, ''), 'editor-content-sync', editor.schema);
  let cursor: number | null = null;
  read.descendants((node, position) => {
    const index = cursor === null && node.isText ? node.text!.indexOf(marker) : -1;
    if (index >= 0) cursor = position + index;
    return cursor === null;
  });
  // A marker not found as text must not stay anywhere in the document.
  const doc =
    cursor === null
      ? markdownToDocument(markdown.replaceAll(definitionMark, '').replace(marker, ''), 'editor-content-sync', editor.schema)
      : new Transform(read).delete(cursor, cursor + marker.length).doc;
  const tr = state.tr.replaceWith(0, state.doc.content.size, doc.content);
  const place = cursor ?? tr.doc.content.size;
  editor.view.dispatch(tr.setSelection(TextSelection.near(tr.doc.resolve(Math.min(place, tr.doc.content.size)))).scrollIntoView());
  return true;
}
