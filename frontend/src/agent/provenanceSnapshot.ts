// The provenance snapshot stored beside a document: version 2 holds ranges over the Markdown
// (with the editor document they came from), version 1 the marked editor document alone.
import {
  makeUiId,
  provenanceHash,
  reanchorProvenanceRanges,
  validateProvenanceRanges,
  type EditSpan,
  type ProvenanceRange,
} from './provenanceRanges';

/** The editor's document as JSON. */
export interface DocJson {
  type: string;
  attrs?: Record<string, unknown>;
  content?: DocJson[];
  marks?: Array<{ type: string; attrs?: Record<string, unknown> }>;
  text?: string;
}

export type ParsedSnapshot =
  | { version: 1; doc: DocJson }
  | { version: 2; markdownHash: string; ranges: ProvenanceRange[]; snapshot: DocJson | null; markSnapshot: DocJson | null };

/** A tab's provenance: its snapshot text and the hash of the Markdown it was made for. */
export interface ProvenanceState {
  provenanceMarkdownHash: string | null;
  provenanceSnapshotJson: string | null;
}

export const NO_PROVENANCE_STATE: ProvenanceState = { provenanceMarkdownHash: null, provenanceSnapshotJson: null };

export const AI_BLOCK = 'mendrelAiGeneratedBlock';
export const AI_GENERATED = 'mendrelAiGenerated';
export const AI_EDITED = 'mendrelAiEdited';
const CODE_BLOCKS = new Set(['codeBlock']);

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const nonEmptyText = (value: unknown): value is string => typeof value === 'string' && value !== '';

function isDoc(value: unknown): value is DocJson {
  return isObject(value) && value.type === 'doc';
}

const hasAiMark = (node: DocJson) => node.marks?.some((mark) => mark.type === AI_GENERATED || mark.type === AI_EDITED) === true;

/** Whether the tree holds an AI block or AI-marked text anywhere. */
export function hasAiContent(node: DocJson): boolean {
  return node.type === AI_BLOCK || hasAiMark(node) || (node.content ?? []).some(hasAiContent);
}

/** Unmarked text inside AI blocks, outside code blocks, marked as generated. */
export function markAiBlockText(node: DocJson, insideBlock = false): DocJson {
  if (CODE_BLOCKS.has(node.type)) return node;
  const inside = insideBlock || node.type === AI_BLOCK;
  if (node.type === 'text') {
    return inside && !hasAiMark(node) ? { ...node, marks: [...(node.marks ?? []), { type: AI_GENERATED }] } : node;
  }
  return node.content ? { ...node, content: node.content.map((child) => markAiBlockText(child, inside)) } : node;
}

function readEditSpans(value: unknown, length: number): EditSpan[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const spans = value.filter((entry): entry is EditSpan => isObject(entry) && isFiniteNumber(entry.from) && isFiniteNumber(entry.to));
  const clamped = spans
    .map((span) => ({ from: Math.max(0, Math.min(span.from, length)), to: Math.max(0, Math.min(span.to, length)) }))
    .filter((span) => span.from < span.to)
    .sort((a, b) => a.from - b.from);
  return clamped.length > 0 ? clamped : undefined;
}

function readRange(value: unknown, now: number): ProvenanceRange | null {
  if (!isObject(value)) return null;
  const { start, end, rawMarkdown, rawMarkdownHash, sourceMessageId } = value;
  if (!isFiniteNumber(start) || !isFiniteNumber(end)) return null;
  if (typeof rawMarkdown !== 'string' || typeof rawMarkdownHash !== 'string' || typeof sourceMessageId !== 'string') return null;
  const edited = readEditSpans(value.editedRanges, end - start);
  const range: ProvenanceRange = {
    start,
    end,
    rawMarkdown,
    rawMarkdownHash,
    sourceMessageId,
    createdAt: isFiniteNumber(value.createdAt) ? value.createdAt : now,
    id: nonEmptyText(value.id) ? value.id : makeUiId('range'),
    provenanceId: nonEmptyText(value.provenanceId) ? value.provenanceId : makeUiId('ai'),
  };
  if (edited) range.editedRanges = edited;
  return range;
}

/** The snapshot a text holds, or null when it holds none that can be used. */
export function parseProvenanceSnapshot(text: string | null): ParsedSnapshot | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (isDoc(value)) return { version: 1, doc: markAiBlockText(value) };
  if (!isObject(value) || value.version !== 2 || typeof value.markdownHash !== 'string') return null;
  const now = Date.now();
  const ranges = (Array.isArray(value.ranges) ? value.ranges : []).map((entry) => readRange(entry, now)).filter((r) => r !== null);
  if (ranges.length === 0) return null;
  return {
    version: 2,
    markdownHash: value.markdownHash,
    ranges,
    snapshot: isDoc(value.snapshot) ? markAiBlockText(value.snapshot) : null,
    markSnapshot: isDoc(value.markSnapshot) ? markAiBlockText(value.markSnapshot) : null,
  };
}

/** The version 2 snapshot of the ranges that fit `markdown`; none when none fits. */
export function buildProvenanceSnapshot(
  markdown: string,
  ranges: readonly ProvenanceRange[],
  snapshot: DocJson | null,
  markSnapshot: DocJson | null,
): ProvenanceState {
  const valid = validateProvenanceRanges(markdown, ranges);
  if (valid.length === 0) return NO_PROVENANCE_STATE;
  const markdownHash = provenanceHash(markdown);
  const stored = { markSnapshot, markdownHash, ranges: valid, snapshot, version: 2 };
  return { provenanceMarkdownHash: markdownHash, provenanceSnapshotJson: JSON.stringify(stored) };
}

/** The version 1 form: the marked document itself. */
export function documentSnapshot(markdown: string, doc: DocJson): ProvenanceState {
  return { provenanceMarkdownHash: provenanceHash(markdown), provenanceSnapshotJson: JSON.stringify(doc) };
}

/** A tab's provenance from the stored row of its document. */
export function resolveStoredProvenance(content: string, rowHash: string, snapshotText: string): ProvenanceState {
  const parsed = parseProvenanceSnapshot(snapshotText);
  const hash = provenanceHash(content);
  if (!parsed) return NO_PROVENANCE_STATE;
  if (parsed.version === 1) {
    return rowHash === hash && hasAiContent(parsed.doc)
      ? { provenanceMarkdownHash: hash, provenanceSnapshotJson: snapshotText }
      : NO_PROVENANCE_STATE;
  }
  if (parsed.markdownHash === hash) return buildProvenanceSnapshot(content, parsed.ranges, parsed.snapshot, null);
  // Made for another text: the answers are found again by their text.
  return buildProvenanceSnapshot(content, reanchorProvenanceRanges(content, parsed.ranges), null, parsed.snapshot ?? parsed.markSnapshot);
}

/** The version 2 ranges of a snapshot that fit `markdown`, or else those found again in it. */
export function storedRangesForText(markdown: string, snapshotText: string | null): ProvenanceRange[] {
  const parsed = parseProvenanceSnapshot(snapshotText);
  if (parsed?.version !== 2) return [];
  const valid = validateProvenanceRanges(markdown, parsed.ranges);
  return valid.length > 0 ? valid : reanchorProvenanceRanges(markdown, parsed.ranges);
}

/**
 * The snapshot a tab's state holds for `markdown`, or null when it was made for another text.
 * A state without one answers at once: hashing reads the whole text, which every save of a
 * document without AI answers would pay for nothing.
 */
export function currentSnapshot(state: ProvenanceState, markdown: string): ParsedSnapshot | null {
  if (state.provenanceMarkdownHash === null) return null;
  return state.provenanceMarkdownHash === provenanceHash(markdown) ? parseProvenanceSnapshot(state.provenanceSnapshotJson) : null;
}
