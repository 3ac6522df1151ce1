// The text layer of AI provenance: which stretches of a Markdown text inserted answers occupy,
// how they follow edits of the text, and where an answer goes. Offsets count UTF-16 code units.

export interface EditSpan {
  from: number;
  to: number;
}

export interface ProvenanceRange {
  start: number;
  end: number;
  rawMarkdown: string;
  rawMarkdownHash: string;
  editedRanges?: EditSpan[];
  id: string;
  provenanceId: string;
  sourceMessageId: string;
  createdAt: number;
}

/** "{prefix}-{time in base 36}-{up to six random base-36 characters}". */
export function makeUiId(prefix: string, now = Date.now(), random = Math.random()): string {
  return `${prefix}-${now.toString(36)}-${random.toString(36).slice(2, 8)}`;
}

/** 32-bit FNV-1a over the UTF-16 code units, as eight lower-case hexadecimal digits. */
export function provenanceHash(text: string): string {
  let hash = 0x811c9dc5;
  for (let index = 0; index < text.length; index += 1) {
    hash ^= text.charCodeAt(index);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

const overlaps = (a: { start: number; end: number }, b: { start: number; end: number }) => a.start < b.end && b.start < a.end;
const byStart = (a: ProvenanceRange, b: ProvenanceRange) => a.start - b.start;

function fitsText(text: string, range: ProvenanceRange): boolean {
  return (
    0 <= range.start && range.start < range.end && range.end <= text.length && text.slice(range.start, range.end) === range.rawMarkdown
  );
}

/** The ranges still exactly where they claim to be, without overlaps, the first by start winning. */
export function validateProvenanceRanges(text: string, ranges: readonly ProvenanceRange[]): ProvenanceRange[] {
  const kept: ProvenanceRange[] = [];
  for (const range of [...ranges].sort(byStart)) {
    if (fitsText(text, range) && !kept.some((other) => overlaps(other, range))) kept.push(range);
  }
  return kept;
}

/** The ranges found again in a text that changed elsewhere: in place, or at their one free occurrence. */
export function reanchorProvenanceRanges(text: string, ranges: readonly ProvenanceRange[]): ProvenanceRange[] {
  const taken: ProvenanceRange[] = [];
  for (const range of ranges) {
    const raw = range.rawMarkdown;
    if (raw === '') continue;
    if (fitsText(text, range) && !taken.some((other) => overlaps(other, range))) {
      taken.push(range);
      continue;
    }
    const free: number[] = [];
    for (let at = text.indexOf(raw); at >= 0; at = text.indexOf(raw, at + raw.length)) {
      if (!taken.some((other) => overlaps(other, { start: at, end: at + raw.length }))) free.push(at);
    }
    if (free.length === 1) taken.push({ ...range, start: free[0]!, end: free[0]! + raw.length });
  }
  return taken.sort(byStart);
}

/** Ranges after [from, to) was replaced by text of `length`: those it overlapped are dropped. */
export function shiftRangesAfterReplacement(ranges: readonly ProvenanceRange[], replaced: EditSpan, length: number): ProvenanceRange[] {
  const delta = length - (replaced.to - replaced.from);
  const shifted: ProvenanceRange[] = [];
  for (const range of ranges) {
    if (range.end <= replaced.from) shifted.push(range);
    else if (range.start >= replaced.to) shifted.push({ ...range, start: range.start + delta, end: range.end + delta });
  }
  return shifted.sort(byStart);
}

/** Ranges after `inserted` went in at `offset`; a range around the offset takes the text in. */
export function shiftRangesForInsertion(ranges: readonly ProvenanceRange[], offset: number, inserted: string): ProvenanceRange[] {
  if (ranges.length === 0 || inserted === '') return [...ranges];
  const length = inserted.length;
  return ranges.map((range) => {
    if (range.end <= offset) return range;
    if (range.start >= offset) return { ...range, start: range.start + length, end: range.end + length };
    const at = offset - range.start;
    const rawMarkdown = range.rawMarkdown.slice(0, at) + inserted + range.rawMarkdown.slice(at);
    return { ...range, end: range.end + length, rawMarkdown, rawMarkdownHash: provenanceHash(rawMarkdown) };
  });
}

/** Spans clamped to [0, length], without empty ones, sorted, and merged where they meet. */
export function mergeEditSpans(spans: readonly EditSpan[], length: number): EditSpan[] {
  const clamped = spans
    .map((span) => ({ from: Math.max(0, Math.min(span.from, length)), to: Math.max(0, Math.min(span.to, length)) }))
    .filter((span) => span.from < span.to)
    .sort((a, b) => a.from - b.from);
  const merged: EditSpan[] = [];
  for (const span of clamped) {
    const last = merged[merged.length - 1];
    if (last && span.from <= last.to) last.to = Math.max(last.to, span.to);
    else merged.push({ ...span });
  }
  return merged;
}

/** The one change between two texts: its span in the old text, in the new, and its new text. */
export function textEdit(oldText: string, newText: string) {
  let prefix = 0;
  const shorter = Math.min(oldText.length, newText.length);
  while (prefix < shorter && oldText.charCodeAt(prefix) === newText.charCodeAt(prefix)) prefix += 1;
  let suffix = 0;
  const suffixLimit = Math.min(oldText.length - prefix, newText.length - prefix);
  while (suffix < suffixLimit && oldText.charCodeAt(oldText.length - 1 - suffix) === newText.charCodeAt(newText.length - 1 - suffix)) {
    suffix += 1;
  }
  const oldSpan = { from: prefix, to: oldText.length - suffix };
  const newSpan = { from: prefix, to: newText.length - suffix };
  return { oldSpan, newSpan, inserted: newText.slice(newSpan.from, newSpan.to) };
}

/** Edited spans of a text moved through the replacement of `m` by text of `length`, which counts as edited. */
export function mapEditSpans(spans: readonly EditSpan[], m: EditSpan, length: number, newLength: number): EditSpan[] {
  const mapped: EditSpan[] = [];
  const delta = length - (m.to - m.from);
  for (const span of spans) {
    if (span.to <= m.from) mapped.push(span);
    else if (span.from >= m.to) mapped.push({ from: span.from + delta, to: span.to + delta });
    else {
      if (span.from < m.from) mapped.push({ from: span.from, to: m.from });
      if (span.to > m.to) mapped.push({ from: m.from + length, to: span.to + delta });
    }
  }
  if (length > 0) mapped.push({ from: m.from, to: m.from + length });
  return mergeEditSpans(mapped, newLength);
}

/** Ranges following one edit of the Markdown: text typed inside an answer joins it as edited. */
export function trackSourceEdit(oldText: string, newText: string, ranges: readonly ProvenanceRange[]): ProvenanceRange[] {
  if (ranges.length === 0 || oldText === newText) return validateProvenanceRanges(newText, ranges);
  const { oldSpan, inserted } = textEdit(oldText, newText);
  return followReplacement(ranges, { ...oldSpan, inserted }, (start, end) => oldText.slice(start, end));
}

/** One replacement in a text: [from, to) of the old text became `inserted`. */
export interface TextReplacement {
  from: number;
  to: number;
  inserted: string;
}

/**
 * Ranges that fit a text, following the replacements an editor made in it (positions in that
 * text, in ascending order, as an editor's change set lists them). Each range is read from its
 * own Markdown, so an edit costs the number of ranges rather than the length of the text.
 */
export function followReplacements(ranges: readonly ProvenanceRange[], replacements: readonly TextReplacement[]): ProvenanceRange[] {
  let followed = [...ranges];
  // The last first: the earlier ones' positions still hold in the text it leaves.
  for (let index = replacements.length - 1; index >= 0 && followed.length > 0; index -= 1) {
    followed = followReplacement(followed, replacements[index]!, (start, end, range) =>
      range.rawMarkdown.slice(start - range.start, end - range.start),
    );
  }
  return followed;
}

/** Ranges after `replacement`; `oldText` reads [start, end) of the old text inside a range. */
function followReplacement(
  ranges: readonly ProvenanceRange[],
  replacement: TextReplacement,
  oldText: (start: number, end: number, range: ProvenanceRange) => string,
): ProvenanceRange[] {
  const { from, to, inserted } = replacement;
  const delta = inserted.length - (to - from);
  const tracked: ProvenanceRange[] = [];
  for (const range of ranges) {
    if (range.end <= from) {
      tracked.push(range);
      continue;
    }
    if (range.start >= to) {
      tracked.push({ ...range, start: range.start + delta, end: range.end + delta });
      continue;
    }
    const before = from > range.start ? oldText(range.start, from, range) : '';
    const after = to < range.end ? oldText(to, range.end, range) : '';
    const rawMarkdown = before + inserted + after;
    if (rawMarkdown === '') continue;
    const start = from <= range.start ? from : range.start;
    const oldLength = range.rawMarkdown.length;
    const clamp = (value: number) => Math.max(0, Math.min(value, oldLength));
    const m = { from: clamp(from - range.start), to: clamp(to - range.start) };
    const edited = mapEditSpans(range.editedRanges ?? [], m, inserted.length, rawMarkdown.length);
    const next: ProvenanceRange = {
      ...range,
      start,
      end: start + rawMarkdown.length,
      rawMarkdown,
      rawMarkdownHash: provenanceHash(rawMarkdown),
    };
    if (edited.length > 0) next.editedRanges = edited;
    else delete next.editedRanges;
    tracked.push(next);
  }
  return tracked.sort(byStart);
}

export interface AnswerPlacement {
  content: string;
  inserted: EditSpan;
  normalizedMarkdown: string;
  replaced: EditSpan;
}

interface Line {
  start: number;
  end: number;
  text: string;
}

const isBlank = (text: string) => text.trim() === '';

/** The answer with uniform line feeds and no blank lines around it; null when nothing is left. */
export function normalizeAnswer(answer: string): string | null {
  const lines = answer.replace(/\r\n?/g, '\n').split('\n');
  let first = 0;
  let last = lines.length - 1;
  while (first <= last && isBlank(lines[first]!)) first += 1;
  while (last >= first && isBlank(lines[last]!)) last -= 1;
  return first > last ? null : lines.slice(first, last + 1).join('\n');
}

function splitLines(text: string): Line[] {
  const lines: Line[] = [];
  let start = 0;
  for (const raw of text.split('\n')) {
    lines.push({ start, end: start + raw.length, text: raw.endsWith('\r') ? raw.slice(0, -1) : raw });
    start += raw.length + 1;
  }
  return lines;
}

function lineIndexAt(lines: Line[], offset: number): number {
  const index = lines.findIndex((line) => line.start <= offset && offset <= line.end);
  return index < 0 ? lines.length - 1 : index;
}

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})/;
const DELIMITER_ROW = /^\s*\|?\s*:?-{3,}:?\s*(\|\s*:?-{3,}:?\s*)+\|?\s*$/;
const LIST_MARKER = /^(\s*[-+*]\s|\d+[.)]\s)/;

/** The first and last line of the fenced code block holding line `index`, if any. */
function fenceAround(lines: Line[], index: number): [number, number] | null {
  let open: { line: number; char: string; length: number } | null = null;
  for (let at = 0; at < lines.length; at += 1) {
    const text = lines[at]!.text;
    if (open === null) {
      const match = FENCE_OPEN.exec(text);
      if (match) open = { line: at, char: match[1]![0]!, length: match[1]!.length };
      continue;
    }
    const close = new RegExp(`^ {0,3}${open.char}{${open.length},}\\s*$`);
    if (close.test(text)) {
      if (open.line <= index && index <= at) return [open.line, at];
      open = null;
    }
  }
  return open !== null && open.line <= index ? [open.line, lines.length - 1] : null;
}

function isListLine(lines: Line[], index: number): boolean {
  const text = lines[index]!.text;
  if (isBlank(text)) return false;
  if (LIST_MARKER.test(text)) return true;
  return /^\s{2,}\S/.test(text) && index > 0 && isListLine(lines, index - 1);
}

function extend(lines: Line[], index: number, belongs: (at: number) => boolean): [number, number] {
  let first = index;
  let last = index;
  while (first > 0 && belongs(first - 1)) first -= 1;
  while (last < lines.length - 1 && belongs(last + 1)) last += 1;
  return [first, last];
}

/** The first and last line of the Markdown block holding line `index`. */
function blockAround(lines: Line[], index: number): [number, number] {
  const fence = fenceAround(lines, index);
  if (fence) return fence;
  const isDelimiter = (at: number) => at >= 0 && at < lines.length && DELIMITER_ROW.test(lines[at]!.text);
  if (lines[index]!.text.includes('|') && (isDelimiter(index) || isDelimiter(index - 1) || isDelimiter(index + 1))) {
    return extend(lines, index, (at) => lines[at]!.text.includes('|') && !isBlank(lines[at]!.text));
  }
  if (isListLine(lines, index)) return extend(lines, index, (at) => isListLine(lines, at));
  // A blank line is a block of its own, not the join of the paragraphs around it.
  if (isBlank(lines[index]!.text)) return [index, index];
  return extend(lines, index, (at) => !isBlank(lines[at]!.text));
}

function replacedSpan(text: string, from: number, to: number): EditSpan {
  if (isBlank(text)) return { from: 0, to: text.length };
  const lines = splitLines(text);
  if (from < to) {
    const first = blockAround(lines, lineIndexAt(lines, from))[0];
    const last = blockAround(lines, lineIndexAt(lines, Math.max(from, to - 1)))[1];
    return { from: lines[first]!.start, to: lines[last]!.end };
  }
  const caretLine = lines.find((line) => line.start <= from && from <= line.end);
  if (!caretLine || isBlank(caretLine.text)) {
    const line = caretLine ?? lines[lines.length - 1]!;
    return { from: line.start, to: line.end };
  }
  const end = lines[blockAround(lines, lines.indexOf(caretLine))[1]]!.end;
  return { from: end, to: end };
}

function paddingToTwo(lineFeeds: number): string {
  return '\n'.repeat(Math.max(0, 2 - lineFeeds));
}

/** Where an inserted answer goes: after the caret's block, in a blank line's place, or over the selected blocks. */
export function placeAnswer(text: string, answer: string, selection: EditSpan | null): AnswerPlacement | null {
  const normalized = normalizeAnswer(answer);
  if (normalized === null) return null;
  const clamp = (value: number) => Math.max(0, Math.min(value, text.length));
  const a = clamp(selection?.from ?? text.length);
  const b = clamp(selection?.to ?? text.length);
  const replaced = replacedSpan(text, Math.min(a, b), Math.max(a, b));
  const before = text.slice(0, replaced.from);
  const after = text.slice(replaced.to);
  const beforePadding = isBlank(before) ? '' : paddingToTwo(/\n*$/.exec(before)![0].length);
  const afterPadding = isBlank(after) ? '' : paddingToTwo(/^\n*/.exec(after)![0].length);
  const from = before.length + beforePadding.length;
  return {
    content: before + beforePadding + normalized + afterPadding + after,
    inserted: { from, to: from + normalized.length },
    normalizedMarkdown: normalized,
    replaced,
  };
}
