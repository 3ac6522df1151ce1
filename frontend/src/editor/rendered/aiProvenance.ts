// AI provenance in the rendered editor: typing inside an inserted answer marks the typed text
// AI-edited, and the marked document converts to ranges over its Markdown and back.
import { Extension } from '@tiptap/core';
import { Node as PmNode, type Schema } from '@tiptap/pm/model';
import { Plugin } from '@tiptap/pm/state';
import { footnoteScope, markdownToDocument, serializeEditorMarkdown } from '../markdown';
import {
  mergeEditSpans,
  provenanceHash,
  shiftRangesForInsertion,
  trackSourceEdit,
  validateProvenanceRanges,
  type EditSpan,
  type ProvenanceRange,
} from '../../agent/provenanceRanges';
import {
  AI_BLOCK,
  AI_EDITED,
  AI_GENERATED,
  parseProvenanceSnapshot,
  type DocJson,
  type ProvenanceState,
} from '../../agent/provenanceSnapshot';

const EDIT_START = 'MENDRELAIEDITSTART';
const EDIT_END = 'MENDRELAIEDITEND';
const EDIT_MARKER = new RegExp(`${EDIT_START}|${EDIT_END}`, 'g');
const CODE_BLOCK = 'codeBlock';

/** Typed text inside (or at the edge of) an AI block is taken in as AI-edited. */
export const AiProvenanceTyping = Extension.create({
  name: 'mendrelAiProvenance',
  priority: 1200,
  addProseMirrorPlugins() {
    return [
      new Plugin({
        props: {
          handleTextInput(view, from, to, text) {
            if (text === '') return false;
            const { state } = view;
            const $from = state.doc.resolve(from);
            let touches = false;
            for (let depth = $from.depth; depth > 0 && !touches; depth -= 1) touches = $from.node(depth).type.name === AI_BLOCK;
            if (!touches) state.doc.nodesBetween(from, to, (node) => !(touches ||= node.type.name === AI_BLOCK));
            if (!touches) return false;
            const { schema } = state;
            const tr = state.tr.insertText(text, from, to);
            const end = from + text.length;
            if ($from.parent.type.allowsMarkType(schema.marks[AI_EDITED]!)) {
              tr.removeMark(from, end, schema.marks[AI_GENERATED]!).addMark(from, end, schema.marks[AI_EDITED]!.create());
            }
            view.dispatch(tr.scrollIntoView());
            return true;
          },
        },
      }),
    ];
  },
});

interface BlockEntry {
  createdAt: number;
  editedRanges: EditSpan[];
  provenanceId: string;
  rawMarkdown: string;
  sourceMessageId: string;
}

/** The block's text with the edited runs between markers, outside code blocks. */
function withEditMarkers(node: DocJson, inCode = false): DocJson {
  const code = inCode || node.type === CODE_BLOCK;
  if (node.type === 'text' && !code && node.marks?.some((mark) => mark.type === AI_EDITED)) {
    return { ...node, text: `${EDIT_START}${node.text ?? ''}${EDIT_END}` };
  }
  return node.content ? { ...node, content: node.content.map((child) => withEditMarkers(child, code)) } : node;
}

/** Text without its markers, and the non-empty runs that stood between a start and an end marker. */
function takeEditMarkers(marked: string): { text: string; spans: EditSpan[] } {
  let text = '';
  let last = 0;
  let openAt: number | null = null;
  const spans: EditSpan[] = [];
  for (const match of marked.matchAll(EDIT_MARKER)) {
    text += marked.slice(last, match.index);
    last = match.index + match[0].length;
    if (match[0] === EDIT_START) openAt = text.length;
    else if (openAt !== null) {
      if (text.length > openAt) spans.push({ from: openAt, to: text.length });
      openAt = null;
    }
  }
  text += marked.slice(last);
  return { text, spans };
}

/** The AI blocks of a document (not looking inside one for more), as Markdown with their edited spans. */
function blockEntries(doc: PmNode): BlockEntry[] {
  const entries: BlockEntry[] = [];
  doc.descendants((node) => {
    if (node.type.name !== AI_BLOCK) return true;
    const marked = PmNode.fromJSON(node.type.schema, withEditMarkers({ type: 'doc', content: (node.toJSON() as DocJson).content }));
    const { text, spans } = takeEditMarkers(serializeEditorMarkdown(marked).trim());
    if (text.trim() === '') return false;
    const attrs = node.attrs as { createdAt: unknown; provenanceId: string; sourceMessageId: string };
    entries.push({
      createdAt: typeof attrs.createdAt === 'number' ? attrs.createdAt : 0,
      editedRanges: mergeEditSpans(spans, text.length),
      provenanceId: attrs.provenanceId || `ai-rendered-${entries.length}`,
      rawMarkdown: text,
      sourceMessageId: attrs.sourceMessageId ?? '',
    });
    return false;
  });
  return entries;
}

/** The document's AI blocks located, in order, in `markdown`. */
export function aiProvenanceRanges(doc: PmNode, markdown: string): ProvenanceRange[] {
  const ranges: ProvenanceRange[] = [];
  let from = 0;
  for (const entry of blockEntries(doc)) {
    const start = markdown.indexOf(entry.rawMarkdown, from);
    if (start < 0) continue;
    from = start + entry.rawMarkdown.length;
    const range: ProvenanceRange = {
      createdAt: entry.createdAt,
      end: from,
      id: `range-${entry.provenanceId}`,
      provenanceId: entry.provenanceId,
      rawMarkdown: entry.rawMarkdown,
      rawMarkdownHash: provenanceHash(entry.rawMarkdown),
      sourceMessageId: entry.sourceMessageId,
      start,
    };
    if (entry.editedRanges.length > 0) range.editedRanges = entry.editedRanges;
    ranges.push(range);
  }
  return ranges;
}

/** Text nodes outside code blocks marked, the edited runs (between markers) as edited and the rest as generated. */
function markRead(doc: DocJson, hasMarkers: boolean): DocJson {
  let editing = false;
  const visit = (node: DocJson, inCode: boolean): DocJson[] => {
    if (node.type !== 'text') {
      const code = inCode || node.type === CODE_BLOCK;
      return [node.content ? { ...node, content: node.content.flatMap((child) => visit(child, code)) } : node];
    }
    const text = node.text ?? '';
    const plainMarks = (node.marks ?? []).filter((mark) => mark.type !== AI_GENERATED && mark.type !== AI_EDITED);
    if (!hasMarkers) {
      if (inCode || node.marks?.some((mark) => mark.type === AI_GENERATED || mark.type === AI_EDITED)) return [node];
      return [{ ...node, marks: [...plainMarks, { type: AI_GENERATED }] }];
    }
    const pieces: DocJson[] = [];
    let last = 0;
    const push = (piece: string) => {
      if (piece === '') return;
      const marks = inCode ? plainMarks : [...plainMarks, { type: editing ? AI_EDITED : AI_GENERATED }];
      pieces.push({ ...node, text: piece, marks: marks.length > 0 ? marks : undefined });
    };
    for (const match of text.matchAll(EDIT_MARKER)) {
      push(text.slice(last, match.index));
      last = match.index + match[0].length;
      editing = match[0] === EDIT_START;
    }
    push(text.slice(last));
    return pieces;
  };
  return visit(doc, false)[0]!;
}

function withMarkersAround(text: string, spans: readonly EditSpan[]): string {
  let marked = '';
  let last = 0;
  for (const span of spans) {
    marked += text.slice(last, span.from) + EDIT_START + text.slice(span.from, span.to) + EDIT_END;
    last = span.to;
  }
  return marked + text.slice(last);
}

/** Edited spans of a reference entry carried over to the range's text through what the two share. */
function carriedEditSpans(range: ProvenanceRange, references: BlockEntry[]): EditSpan[] {
  if (range.editedRanges && range.editedRanges.length > 0) return range.editedRanges;
  const entry =
    references.find((candidate) => candidate.provenanceId === range.provenanceId) ??
    references.find((candidate) => candidate.sourceMessageId === range.sourceMessageId);
  if (!entry || entry.editedRanges.length === 0) return [];
  const asRange = { ...range, start: 0, end: entry.rawMarkdown.length, rawMarkdown: entry.rawMarkdown, editedRanges: entry.editedRanges };
  return trackSourceEdit(entry.rawMarkdown, range.rawMarkdown, [asRange])[0]?.editedRanges ?? [];
}

/** A marked document read from Markdown and its ranges; null when nothing could be built. */
export function buildProvenanceDocument(
  schema: Schema,
  markdown: string,
  ranges: readonly ProvenanceRange[],
  reference: DocJson | null,
): PmNode | null {
  try {
    const references = reference ? blockEntries(PmNode.fromJSON(schema, reference)) : [];
    // Each part is read on its own, but a footnote reference finds its definition in any part.
    const footnotes = footnoteScope(markdown);
    const read = (text: string) => (markdownToDocument(text, 'ai-provenance-restore', schema, footnotes).toJSON() as DocJson).content ?? [];
    const content: DocJson[] = [];
    let last = 0;
    for (const range of ranges) {
      if (range.start < last || !(range.start < range.end && range.end <= markdown.length)) continue;
      if (markdown.slice(range.start, range.end) !== range.rawMarkdown) continue;
      content.push(...read(markdown.slice(last, range.start)));
      const spans = carriedEditSpans(range, references);
      const source = spans.length > 0 ? withMarkersAround(range.rawMarkdown, spans) : range.rawMarkdown;
      const inner = markRead({ type: 'doc', content: read(source) }, spans.length > 0).content ?? [];
      content.push({
        type: AI_BLOCK,
        attrs: { createdAt: range.createdAt, provenanceId: range.provenanceId, sourceMessageId: range.sourceMessageId },
        content: inner.length > 0 ? inner : [{ type: 'paragraph' }],
      });
      last = range.end;
    }
    content.push(...read(markdown.slice(last)));
    return PmNode.fromJSON(schema, { type: 'doc', content: content.length > 0 ? content : [{ type: 'paragraph' }] });
  } catch (error) {
    console.error('[Mendrel Editor Sync Error]', { context: 'ai-provenance-restore', message: String(error) });
    return null;
  }
}

/** Whether the document holds an AI block or AI-marked text anywhere. */
export function showsAiContent(doc: PmNode): boolean {
  let found = false;
  doc.descendants((node) => {
    found ||= node.type.name === AI_BLOCK || node.marks.some((mark) => mark.type.name === AI_GENERATED || mark.type.name === AI_EDITED);
    return !found;
  });
  return found;
}

/**
 * The document a tab's provenance gives its Markdown, or null when none applies: the stored
 * document when the state was made for this very text, else one built from its ranges.
 */
export function provenanceDocument(
  schema: Schema,
  markdown: string,
  state: ProvenanceState,
  marker?: { offset: number; text: string },
): PmNode | null {
  if (state.provenanceMarkdownHash === null) return null;
  const plain = marker ? markdown.slice(0, marker.offset) + markdown.slice(marker.offset + marker.text.length) : markdown;
  if (state.provenanceMarkdownHash !== provenanceHash(plain)) return null;
  const parsed = parseProvenanceSnapshot(state.provenanceSnapshotJson);
  if (!parsed) return null;
  const stored = parsed.version === 1 ? parsed.doc : parsed.snapshot;
  if (stored && !marker) {
    try {
      return PmNode.fromJSON(schema, stored);
    } catch {
      return null;
    }
  }
  if (parsed.version !== 2) return null;
  let ranges = validateProvenanceRanges(plain, parsed.ranges);
  if (marker) ranges = shiftRangesForInsertion(ranges, marker.offset, marker.text);
  return buildProvenanceDocument(schema, markdown, ranges, parsed.markSnapshot ?? parsed.snapshot);
}
