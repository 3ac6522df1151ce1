// Positions in the rendered document and offsets into its Markdown, mapped through a marker:
// a unique word put at the position is found again in the other form.
import type { Node as PmNode } from '@tiptap/pm/model';
import type { EditorState } from '@tiptap/pm/state';
import { Transform } from '@tiptap/pm/transform';
import type { SelectionRange } from '../handles';

export function cursorMarkerToken(): string {
  return `MENDRELSOURCECURSOR${Math.random().toString(36).slice(2, 10)}${Date.now().toString(36)}`;
}

/** Where the selection's ends fall in the Markdown `write` makes of the document. */
export function markdownSelectionRange(state: EditorState, write: (doc: PmNode) => string): SelectionRange | null {
  const { from, to, empty } = state.selection;
  const start = cursorMarkerToken();
  const end = cursorMarkerToken();
  const tr = state.tr;
  // The end first, so that the start's insertion does not move it.
  if (!empty) tr.insertText(end, to);
  tr.insertText(start, from);
  const markdown = write(tr.doc);
  const startIndex = markdown.indexOf(start);
  if (startIndex < 0) return null;
  const endIndex = empty ? -1 : markdown.indexOf(end);
  const range = empty
    ? { from: startIndex, to: startIndex }
    : { from: startIndex, to: Math.max(startIndex, endIndex < 0 ? startIndex : endIndex - start.length) };
  // A block holding a marker is written in the writer's forms, where the document's own Markdown
  // may keep the block's text as it was read: the offsets are carried over into that text.
  const marked = markdown.replace(start, '').replace(end, '');
  const current = write(state.doc);
  if (marked === current) return range;
  return { from: offsetInOtherForm(marked, current, range.from), to: offsetInOtherForm(marked, current, range.to) };
}

const WORD_CHARACTER = /[\p{L}\p{N}]/u;

/**
 * Offset `offset` of `text` carried into `other`, which differs from it in one stretch (a block
 * written in two forms): outside the stretch by the text both share, inside it at the same count
 * of letters and digits, which the two forms write alike.
 */
function offsetInOtherForm(text: string, other: string, offset: number): number {
  let head = 0;
  const shortest = Math.min(text.length, other.length);
  while (head < shortest && text[head] === other[head]) head += 1;
  let tail = 0;
  while (tail < shortest - head && text[text.length - 1 - tail] === other[other.length - 1 - tail]) tail += 1;
  if (offset <= head) return offset;
  if (offset >= text.length - tail) return offset + other.length - text.length;
  let letters = 0;
  for (let at = head; at < offset; at += 1) if (WORD_CHARACTER.test(text[at]!)) letters += 1;
  let at = head;
  for (; at < other.length - tail && letters > 0; at += 1) if (WORD_CHARACTER.test(other[at]!)) letters -= 1;
  return at;
}

/** The position of `marker`'s first character among the document's text, or null. */
function findMarker(doc: PmNode, marker: string): number | null {
  let found: number | null = null;
  doc.descendants((node, position) => {
    if (found !== null) return false;
    if (node.isText) {
      const index = node.text!.indexOf(marker);
      if (index >= 0) found = position + index;
    }
    return true;
  });
  return found;
}

// Placed inside Markdown syntax ("#|# Title"), a marker can change what the line reads as;
// the next few places along the line are tried before giving up.
const MARKER_TRIES = 8;

/**
 * The position in `doc` (read from `markdown`) that Markdown offset `offset` stands for, or null
 * when no marker placed near it reads back into the same document.
 */
export function positionAtMarkdownOffset(
  markdown: string,
  offset: number,
  doc: PmNode,
  read: (markdown: string, marker: { offset: number; text: string }) => PmNode,
): number | null {
  const clamped = Math.max(0, Math.min(offset, markdown.length));
  const lineEnd = markdown.indexOf('\n', clamped);
  const last = Math.min(clamped + MARKER_TRIES, lineEnd < 0 ? markdown.length : lineEnd);
  for (let at = clamped; at <= last; at += 1) {
    const marker = cursorMarkerToken();
    const marked = read(markdown.slice(0, at) + marker + markdown.slice(at), { offset: at, text: marker });
    const position = findMarker(marked, marker);
    if (position === null) continue;
    if (new Transform(marked).delete(position, position + marker.length).doc.eq(doc)) return position;
  }
  return null;
}
