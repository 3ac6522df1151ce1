// Document to Markdown: each node and mark in its written form. The output goes through
// `restoreMarkdownFromEditor` before it is handed on.
import type { Mark, Node } from '@tiptap/pm/model';
import { plainParser } from './parser';
import { replaceElements, type ElementSyntax } from './elements';
import { escapeAttribute } from './encoding';
import { fenceFor } from './fences';
import { sanitizeHtml } from './sanitize';
import { trimEndOf } from './textEdges';
import { diagramFence } from './transforms';
import type { CellAlignment } from './schema';

// Between marks spanning the same text, the earlier nests outside: a link sits inside emphasis as people write it.
const MARK_ORDER = ['bold', 'italic', 'strike', 'underline', 'highlight', 'subscript', 'superscript', 'link', 'code'];
const AI_MARKS = new Set(['mendrelAiGenerated', 'mendrelAiEdited']);

/** Writes a document (or any node holding blocks) as Markdown, before the writing transforms. */
export function writeMarkdown(doc: Node): string {
  return unescapeSections(writeBlocks(childrenWithoutAiBlocks(doc)));
}

/** The blocks a document is written as: its children, AI blocks replaced by theirs. */
export const topLevelBlocks = (doc: Node): Node[] => childrenWithoutAiBlocks(doc);

/** Block `index` of `blocks` (a document's top-level blocks) as `writeMarkdown` writes it among them. */
export function writeTopLevelBlock(blocks: Node[], index: number): string {
  return unescapeSections(writeBlockAmong(blocks, index));
}

function childrenWithoutAiBlocks(node: Node): Node[] {
  const children: Node[] = [];
  node.forEach((child) => {
    if (child.type.name === 'mendrelAiGeneratedBlock') children.push(...childrenWithoutAiBlocks(child));
    else children.push(child);
  });
  return children;
}

// Sections of the program's own that ended up written as text go back to HTML.
const OWN_SECTION_FLAG = /data-mendrel-(?:callout|mermaid|footnotes)=(?:"true"|&quot;true&quot;)/;
const ESCAPED_SECTION: ElementSyntax = {
  opening: /&lt;(section)\b/g,
  tagEnd: '&gt;',
  closing: () => '&lt;\\/section&gt;',
  accept: (tag) => OWN_SECTION_FLAG.test(tag),
};

function unescapeSections(text: string): string {
  return replaceElements(text, ESCAPED_SECTION, ({ text: run }) =>
    run
      .replace(/&lt;/g, '<')
      .replace(/&gt;/g, '>')
      .replace(/&quot;/g, '"')
      .replace(/&#39;/g, "'")
      .replace(/&amp;/g, '&'),
  );
}

function writeBlocks(blocks: Node[]): string {
  return blocks.map((_, index) => writeBlockAmong(blocks, index)).join('\n\n');
}

function writeBlockAmong(blocks: Node[], index: number): string {
  const block = blocks[index]!;
  const previous = blocks[index - 1];
  if (block.type.name === 'paragraph' && block.childCount === 0) {
    return previous?.type.name === 'paragraph' && previous.childCount === 0 ? '&nbsp;' : '';
  }
  return writeBlock(block, listRunIndex(blocks, index));
}

/** How many lists of the same kind directly precede this one: adjacent lists alternate markers so they stay apart. */
function listRunIndex(blocks: Node[], index: number): number {
  let run = 0;
  const kind = listKind(blocks[index]!);
  if (kind === null) return 0;
  for (let back = index - 1; back >= 0 && listKind(blocks[back]!) === kind; back -= 1) run += 1;
  return run;
}

// A task list next to a plain list is one list split at the change, and reads back split.
function listKind(node: Node): string | null {
  return ['bulletList', 'orderedList', 'taskList'].includes(node.type.name) ? node.type.name : null;
}

function writeBlock(node: Node, listRun: number): string {
  switch (node.type.name) {
    case 'paragraph':
      return escapeLineStarts(writeInline(node));
    case 'heading':
      return writeHeading(node);
    case 'blockquote':
      return childrenWithoutAiBlocks(node)
        .map((child) => prefixLines(writeBlocks([child]), '> ', '>'))
        .join('\n>\n');
    case 'bulletList':
    case 'orderedList':
    case 'taskList':
      return writeList(node, listRun % 2 === 1);
    case 'codeBlock':
      return writeCodeBlock(node);
    case 'horizontalRule':
      return '---';
    case 'table':
      return writeTable(node);
    case 'blockMath':
      return `$$\n${node.attrs.latex as string}\n$$`;
    case 'mendrelAudio':
      return `<audio controls src="${escapeAttribute((node.attrs.src as string) ?? '')}"></audio>`;
    case 'mendrelVideo':
      return `<video controls${htmlAttributes(node, ['src', 'poster', 'width', 'height'])}></video>`;
    case 'mendrelIframe':
      return `<iframe${htmlAttributes(node, ['src', 'width', 'height', 'allow'])}${node.attrs.allowfullscreen ? ' allowfullscreen' : ''}></iframe>`;
    case 'mendrelHtmlBlock':
      return node.attrs.html as string;
    case 'mendrelMermaid':
      return diagramFence(node.attrs.code as string);
    default:
      return writeBlocks(childrenWithoutAiBlocks(node));
  }
}

function htmlAttributes(node: Node, names: string[]): string {
  return names
    .filter((name) => node.attrs[name] !== null && node.attrs[name] !== undefined && node.attrs[name] !== '')
    .map((name) => ` ${name}="${escapeAttribute(String(node.attrs[name]))}"`)
    .join('');
}

function prefixLines(text: string, prefix: string, blankPrefix: string): string {
  return text
    .split('\n')
    .map((line) => (line === '' ? blankPrefix : prefix + line))
    .join('\n');
}

function writeHeading(node: Node): string {
  if (node.childCount === 0) return '';
  const level = node.attrs.level as number;
  let hasBreak = false;
  node.forEach((child) => {
    if (child.type.name === 'hardBreak') hasBreak = true;
  });
  if (!hasBreak) return `${'#'.repeat(level)} ${escapeHeadingEnd(writeInline(node))}`;
  const parts = splitAtHardBreaks(node).map((part) => {
    const html = plainParser.renderInline(part).trim();
    return html.replace(/^<p>([\s\S]*)<\/p>$/, '$1');
  });
  return sanitizeHtml(`<h${level}>${parts.join('<br>')}</h${level}>`);
}

function splitAtHardBreaks(node: Node): string[] {
  const parts: string[] = [];
  let current: Node[] = [];
  node.forEach((child) => {
    if (child.type.name === 'hardBreak') {
      parts.push(writeInlineNodes(current));
      current = [];
    } else current.push(child);
  });
  parts.push(writeInlineNodes(current));
  return parts;
}

// A heading's closing run of "#" would be dropped on reading.
function escapeHeadingEnd(text: string): string {
  return text.replace(/(\s)(#+\s*)$/, '$1\\$2');
}

function writeList(list: Node, alternate: boolean): string {
  const ordered = list.type.name === 'orderedList';
  const start = (list.attrs.start as number | undefined) ?? 1;
  const items: string[] = [];
  list.forEach((item, _, index) => {
    let marker = alternate ? '* ' : '- ';
    if (ordered) marker = `${formatNumber(start + index, list.attrs.type as string | null)}${alternate ? ')' : '.'} `;
    if (item.type.name === 'taskItem') marker += `[${item.attrs.checked ? 'x' : ' '}] `;
    items.push(writeListItem(item, marker));
  });
  return items.join('\n');
}

function writeListItem(item: Node, marker: string): string {
  const children = childrenWithoutAiBlocks(item);
  let body = '';
  children.forEach((child, index) => {
    const text = child.type.name === 'paragraph' && child.childCount === 0 ? '' : writeBlock(child, listRunIndex(children, index));
    if (index === 0) body = text;
    else body += (child.type.name === 'paragraph' ? '\n\n' : '\n') + text;
  });
  // Continuation lines sit under the item's text, however wide its marker is.
  const indent = ' '.repeat(marker.replace(/\[[ x]\] $/, '').length);
  const [first, ...rest] = body.split('\n');
  return [first === '' ? marker.trimEnd() : `${marker}${first}`, ...rest.map((line) => (line === '' ? '' : indent + line))].join('\n');
}

function formatNumber(value: number, type: string | null): string {
  if (type === 'a' || type === 'A') {
    let letters = '';
    for (let rest = value; rest > 0; rest = Math.floor((rest - 1) / 26)) {
      letters = String.fromCharCode(97 + ((rest - 1) % 26)) + letters;
    }
    return type === 'A' ? letters.toUpperCase() : letters;
  }
  if (type === 'i' || type === 'I') {
    const numerals: [number, string][] = [
      [1000, 'm'],
      [900, 'cm'],
      [500, 'd'],
      [400, 'cd'],
      [100, 'c'],
      [90, 'xc'],
      [50, 'l'],
      [40, 'xl'],
      [10, 'x'],
      [9, 'ix'],
      [5, 'v'],
      [4, 'iv'],
      [1, 'i'],
    ];
    let roman = '';
    let rest = value;
    for (const [amount, numeral] of numerals) {
      for (; rest >= amount; rest -= amount) roman += numeral;
    }
    return type === 'I' ? roman.toUpperCase() : roman;
  }
  return String(value);
}

function writeCodeBlock(node: Node): string {
  const language = (node.attrs.language as string | null) ?? '';
  // A fence longer than any run inside the code, and tildes when the info string holds a backtick.
  const fence = language.includes('`') ? fenceFor(node.textContent, '~', 3) : fenceFor(node.textContent, '`', 3);
  return `${fence}${language}\n${node.textContent}\n${fence}`;
}

// Tables.

function writeTable(table: Node): string {
  const rows: { cells: string[]; aligns: (CellAlignment | null)[]; header: boolean }[] = [];
  table.forEach((row) => {
    const cells: string[] = [];
    const aligns: (CellAlignment | null)[] = [];
    let header = false;
    row.forEach((cell) => {
      cells.push(writeCell(cell));
      aligns.push(cell.attrs.align as CellAlignment | null);
      if (cell.type.name === 'tableHeader') header = true;
    });
    rows.push({ cells, aligns, header });
  });
  const columns = Math.max(0, ...rows.map((row) => row.cells.length));
  if (columns === 0) return '';
  const widths = Array.from({ length: columns }, (_, column) => Math.max(3, ...rows.map((row) => (row.cells[column] ?? '').length)));
  const aligns = Array.from({ length: columns }, (_, column) => rows.map((row) => row.aligns[column]).find((align) => align) ?? null);
  const line = (cells: string[]) => `| ${widths.map((width, column) => (cells[column] ?? '').padEnd(width)).join(' | ')} |`;
  const delimiter = `| ${widths
    .map((width, column) => {
      const align = aligns[column];
      const dashes = '-'.repeat(width);
      if (align === 'left') return `:${dashes}`;
      if (align === 'right') return `${dashes}:`;
      if (align === 'center') return `:${dashes}:`;
      return dashes;
    })
    .join(' | ')} |`;
  const headed = rows[0]!.header;
  const header = headed ? rows[0]!.cells : [];
  const body = headed ? rows.slice(1) : rows;
  return `\n${[line(header), delimiter, ...body.map((row) => line(row.cells))].join('\n')}\n`;
}

function writeCell(cell: Node): string {
  const pieces: string[] = [];
  cell.forEach((child) => {
    if (child.type.name === 'hardBreak') {
      pieces.push('<br>');
      return;
    }
    const text = child.isTextblock ? writeInline(child, '<br>') : writeBlock(child, 0);
    pieces.push(...text.split('<br>').map((segment) => segment.replace(/\s+/g, ' ').trim()));
  });
  // In a table every "|" would end the cell, code spans included: GFM reads "\|" as a literal one.
  return pieces
    .filter((piece) => piece !== '')
    .join('<br>')
    .replace(/\|/g, '\\|');
}

// Inline content.

function writeInline(block: Node, hardBreak = '  \n'): string {
  const nodes: Node[] = [];
  block.forEach((child) => nodes.push(child));
  return writeInlineNodes(nodes, hardBreak);
}

const DELIMITERS: Record<string, [string, string]> = {
  bold: ['**', '**'],
  italic: ['*', '*'],
  strike: ['~~', '~~'],
  underline: ['++', '++'],
  highlight: ['==', '=='],
  subscript: ['<sub>', '</sub>'],
  superscript: ['<sup>', '</sup>'],
};

// Marks whose delimiters must hug non-blank text; blank edges move outside them.
const FLANKED_MARKS = new Set(['bold', 'italic', 'strike', 'underline', 'highlight']);

interface InlinePiece {
  node: Node | null;
  text: string;
  marks: readonly Mark[];
}

function writeInlineNodes(nodes: Node[], hardBreak = '  \n'): string {
  const pieces = splitBlankEdges(
    nodes.map((node) => ({
      node: node.isText ? null : node,
      text: node.text ?? '',
      marks: node.marks.filter((mark) => !AI_MARKS.has(mark.type.name)),
    })),
  );
  // A delimiter that would not open or close where it stands (between a letter and punctuation
  // such as a code span's backtick) is written as the mark's HTML element instead; a changed
  // delimiter changes its neighbours' surroundings, so the check runs again until none fails.
  const asHtml = new Set<number>();
  for (;;) {
    const { text, delimited } = writeInlinePass(pieces, hardBreak, asHtml);
    const written = indexDelimiters(delimited.flatMap((mark) => [mark.opening, mark.closing]));
    const failing = delimited
      .filter((mark) => !delimits(text, mark.opening, written, true) || !delimits(text, mark.closing, written, false))
      .map((mark) => mark.occurrence);
    if (failing.every((occurrence) => asHtml.has(occurrence))) return text;
    failing.forEach((occurrence) => asHtml.add(occurrence));
  }
}

const HTML_ELEMENTS: Record<string, string> = { bold: 'strong', italic: 'em', strike: 's' };

/** A mark written between delimiter runs, which the reader pairs only when they flank its text. */
interface DelimitedMark {
  occurrence: number;
  opening: Delimiter;
  closing: Delimiter;
}

function writeInlinePass(pieces: InlinePiece[], hardBreak: string, asHtml: Set<number>): { text: string; delimited: DelimitedMark[] } {
  let out = '';
  const open: { mark: Mark; occurrence: number; start: number }[] = [];
  const delimited: DelimitedMark[] = [];
  let occurrences = 0;
  const close = () => {
    const { mark, occurrence, start } = open.pop()!;
    const element = HTML_ELEMENTS[mark.type.name];
    if (element && asHtml.has(occurrence)) {
      out += `</${element}>`;
      return;
    }
    const delimiter = closeMark(mark);
    if (element) {
      const closing = { start: out.length, end: out.length + delimiter.length };
      delimited.push({ occurrence, opening: { start, end: start + delimiter.length }, closing });
    }
    out += delimiter;
  };
  pieces.forEach((piece, index) => {
    let keep = 0;
    while (keep < open.length && open[keep]!.mark.isInSet(piece.marks)) keep += 1;
    while (open.length > keep) close();
    // Marks that run on furthest are opened first so they nest outside the others.
    const toOpen = piece.marks
      .filter((mark) => !open.some((entry) => entry.mark.eq(mark)))
      .sort(
        (a, b) =>
          markReach(pieces, index, b) - markReach(pieces, index, a) || MARK_ORDER.indexOf(a.type.name) - MARK_ORDER.indexOf(b.type.name),
      );
    for (const mark of toOpen) {
      const occurrence = occurrences;
      occurrences += 1;
      open.push({ mark, occurrence, start: out.length });
      const element = HTML_ELEMENTS[mark.type.name];
      out += element && asHtml.has(occurrence) ? `<${element}>` : openMark(mark);
    }
    if (piece.node?.type.name === 'hardBreak') {
      // Spaces before a hard break would join its two-space marker.
      out = trimEndOf(out, ' \t');
      // The marker alone on a line reads as a blank line, and ending a block it is dropped:
      // there the break stays an HTML break.
      const lineIsEmpty = out === '' || out.endsWith('\n');
      if (hardBreak === '  \n' && (lineIsEmpty || index === pieces.length - 1)) {
        out += '<br>';
        return;
      }
    }
    // The break supplies the line end: a soft break after it too would make a blank line.
    const afterBreak = pieces[index - 1]?.node?.type.name === 'hardBreak';
    const written = writeInlinePiece(
      afterBreak && piece.node === null ? { ...piece, text: piece.text.replace(/^[ \t]*\n/, '') } : piece,
      hardBreak,
    );
    // A line's leading white space is dropped on reading: the first character goes as a reference.
    out += afterBreak && hardBreak === '  \n' ? written.replace(/^[ \t]/, (space) => (space === ' ' ? '&#32;' : '&#9;')) : written;
  });
  while (open.length > 0) close();
  return { text: out, delimited };
}

interface Delimiter {
  start: number;
  end: number;
}

/** The delimiters written in a text, found by where they start and where they end. */
interface DelimiterIndex {
  byStart: Map<number, Delimiter>;
  byEnd: Map<number, Delimiter>;
}

function indexDelimiters(delimiters: Delimiter[]): DelimiterIndex {
  return {
    byStart: new Map(delimiters.map((delimiter) => [delimiter.start, delimiter])),
    byEnd: new Map(delimiters.map((delimiter) => [delimiter.end, delimiter])),
  };
}

/** The code point ending just before `index` (a space at the start). */
function codePointBefore(text: string, index: number): number {
  if (index === 0) return 0x20;
  const low = text.charCodeAt(index - 1);
  const high = index > 1 ? text.charCodeAt(index - 2) : 0;
  return low >= 0xdc00 && low <= 0xdfff && high >= 0xd800 && high <= 0xdbff ? text.codePointAt(index - 2)! : low;
}

/**
 * Whether a written delimiter opens (or closes) as the reader judges it: by the characters on
 * either side of the whole run of the same character it stands in, which may join delimiters
 * written next to it ("***").
 */
function delimits(text: string, delimiter: Delimiter, written: DelimiterIndex, opening: boolean): boolean {
  const char = text[delimiter.start]!;
  let start = delimiter.start;
  let end = delimiter.end;
  for (let next = written.byEnd.get(start); next && text[next.start] === char; next = written.byEnd.get(start)) start = next.start;
  for (let next = written.byStart.get(end); next && text[next.start] === char; next = written.byStart.get(end)) end = next.end;
  const before = codePointBefore(text, start);
  const after = end >= text.length ? 0x20 : text.codePointAt(end)!;
  const { isWhiteSpace, isMdAsciiPunct, isPunctCharCode } = plainParser.utils;
  const punctuation = (code: number) => isMdAsciiPunct(code) || isPunctCharCode(code);
  if (opening) return !isWhiteSpace(after) && (!punctuation(after) || isWhiteSpace(before) || punctuation(before));
  return !isWhiteSpace(before) && (!punctuation(before) || isWhiteSpace(after) || punctuation(after));
}

function markReach(pieces: InlinePiece[], from: number, mark: Mark): number {
  let end = from;
  while (end + 1 < pieces.length && mark.isInSet(pieces[end + 1]!.marks)) end += 1;
  // The code mark is always innermost: nothing can nest inside a code span.
  return mark.type.name === 'code' ? -1 : end - from;
}

function splitBlankEdges(pieces: InlinePiece[]): InlinePiece[] {
  const out: InlinePiece[] = [];
  pieces.forEach((piece, index) => {
    if (
      piece.node !== null ||
      !piece.marks.some((mark) => FLANKED_MARKS.has(mark.type.name)) ||
      piece.marks.some((mark) => mark.type.name === 'code')
    ) {
      out.push(piece);
      return;
    }
    const leadEnd = piece.text.length - piece.text.trimStart().length;
    const middleEnd = Math.max(leadEnd, piece.text.trimEnd().length);
    const [lead, middle, trail] = [piece.text.slice(0, leadEnd), piece.text.slice(leadEnd, middleEnd), piece.text.slice(middleEnd)];
    const shared = (other: InlinePiece | undefined) =>
      piece.marks.filter((mark) => !FLANKED_MARKS.has(mark.type.name) || (other !== undefined && mark.isInSet(other.marks)));
    if (lead) out.push({ node: null, text: lead, marks: shared(pieces[index - 1]) });
    if (middle) out.push({ node: null, text: middle, marks: piece.marks });
    if (trail) out.push({ node: null, text: trail, marks: shared(pieces[index + 1]) });
  });
  return out;
}

function openMark(mark: Mark): string {
  if (mark.type.name === 'link') return '[';
  if (mark.type.name === 'code') return '';
  return DELIMITERS[mark.type.name]?.[0] ?? '';
}

function closeMark(mark: Mark): string {
  if (mark.type.name === 'link') {
    return `](${linkDestination((mark.attrs.href as string | null) ?? '')}${linkTitle(mark.attrs.title as string | null)})`;
  }
  if (mark.type.name === 'code') return '';
  return DELIMITERS[mark.type.name]?.[1] ?? '';
}

function writeInlinePiece(piece: InlinePiece, hardBreak: string): string {
  const node = piece.node;
  if (node === null) {
    return piece.marks.some((mark) => mark.type.name === 'code') ? codeSpan(piece.text) : escapeText(piece.text);
  }
  switch (node.type.name) {
    case 'hardBreak':
      return hardBreak;
    case 'image':
      return `![${escapeText((node.attrs.alt as string | null) ?? '')}](${linkDestination((node.attrs.src as string | null) ?? '')}${linkTitle(node.attrs.title as string | null)})`;
    case 'inlineMath':
      return `$${node.attrs.latex as string}$`;
    case 'emoji':
      return `:${node.attrs.name as string}:`;
    case 'mendrelHtmlInline':
      return node.attrs.html as string;
    default:
      return escapeText(node.textContent);
  }
}

function codeSpan(text: string): string {
  const fence = fenceFor(text, '`', 1);
  const pad = text.startsWith('`') || text.endsWith('`') || (/^ .* $/.test(text) && text.trim() !== '') ? ' ' : '';
  return `${fence}${pad}${text}${pad}${fence}`;
}

function linkDestination(href: string): string {
  const escaped = href.replace(/\\(?=[!-/:-@[-`{-~])/g, '\\\\');
  if (href === '' || /[\s<>]/.test(href) || !balancedParentheses(href)) {
    return `<${escaped.replace(/[<>]/g, '\\$&')}>`;
  }
  return escaped;
}

function balancedParentheses(text: string): boolean {
  let depth = 0;
  for (const char of text) {
    if (char === '(') depth += 1;
    else if (char === ')' && --depth < 0) return false;
  }
  return depth === 0;
}

function linkTitle(title: string | null): string {
  return title ? ` "${title.replace(/[\\"]/g, '\\$&')}"` : '';
}

/**
 * Text as Markdown that reads back as the same text: HTML's special characters as entities, a
 * backslash before Markdown's punctuation, and before the dialect's "$", "==", "++" and ":name:".
 */
export function escapeText(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/[\\`*_[\]~$]/g, '\\$&')
    .replace(/=(?==)/g, '\\=')
    .replace(/\+(?=\+)/g, '\\+')
    .replace(/:(?=[a-z][a-z0-9_+-]*:)/g, '\\:');
}

// Text at the start of a line that would begin a block: a heading, a list item, a thematic break
// or a setext underline.
const BLOCK_START = /^(\s*)(#{1,6}(?=\s|$)|[-+](?=\s|$)|-+\s*$|=+\s*$|\d{1,9}(?=[.)](?:\s|$)))/;

function escapeLineStarts(text: string): string {
  return text
    .split('\n')
    .map((line) =>
      line.replace(BLOCK_START, (_, space: string, start: string) => (/^\d/.test(start) ? `${space}${start}\\` : `${space}\\${start}`)),
    )
    .join('\n');
}
