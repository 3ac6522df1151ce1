// markdown-it, set up for the dialect: GitHub-flavoured, no single-line breaks, plus math,
// highlight, underline, emoji and task items. Its rules work line by line and at fixed
// positions, so reading stays linear in WebKitGTK's regular-expression engine too.
import MarkdownIt, { type MarkdownIt as Parser, type StateBlock, type StateCore, type StateInline } from 'markdown-it';
import { autolinkMatcher } from './autolink';
import { boundNesting } from './nesting';

const DOLLAR = 0x24;

function isBlank(char: string | undefined): boolean {
  return char === undefined || /\s/.test(char);
}

/**
 * "$$", text without "$" (may span lines), "$$" ending its line. The scan stops at the first
 * "$" after the opener, so a failed attempt costs no more than the text up to it.
 */
function blockMath(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  if (state.sCount[startLine]! - state.blkIndent >= 4) return false;
  const open = state.bMarks[startLine]! + state.tShift[startLine]!;
  if (state.src.charCodeAt(open) !== DOLLAR || state.src.charCodeAt(open + 1) !== DOLLAR) return false;
  for (let line = startLine; line < endLine; line += 1) {
    const from = line === startLine ? open + 2 : state.bMarks[line]! + state.tShift[line]!;
    const end = state.eMarks[line]!;
    const close = state.src.indexOf('$', from);
    if (close < 0 || close >= end) continue;
    if (close === open + 2 || state.src.charCodeAt(close + 1) !== DOLLAR) return false;
    if (state.src.slice(close + 2, end).trim() !== '') return false;
    if (silent) return true;
    const lines = state.getLines(startLine, line + 1, state.blkIndent, false);
    const first = lines.indexOf('$$');
    const last = lines.lastIndexOf('$$');
    const token = state.push('math_block', 'math', 0);
    token.content = lines.slice(first + 2, last).trim();
    token.markup = '$$';
    token.map = [startLine, line + 1];
    state.line = line + 1;
    return true;
  }
  return false;
}

/**
 * "$", text without "$" on one line with no blank edge, "$" not followed by "$" or a digit: so
 * "$5 and $6" and "*$5* and *$6*" stay text. A backtick ends the attempt, as a code span starting
 * inside would bind first, and so does an emphasis opened just before the "$" and closed inside.
 */
function inlineMath(state: StateInline, silent: boolean): boolean {
  const { src, pos, posMax } = state;
  if (src.charCodeAt(pos) !== DOLLAR || src.charCodeAt(pos + 1) === DOLLAR || isBlank(src[pos + 1])) return false;
  let close = pos + 1;
  while (close < posMax && src.charCodeAt(close) !== DOLLAR && src[close] !== '\n' && src[close] !== '`') close += 1;
  if (close >= posMax || src.charCodeAt(close) !== DOLLAR || src.charCodeAt(close + 1) === DOLLAR) return false;
  if (/[0-9]/.test(src[close + 1] ?? '')) return false;
  const before = src[pos - 1];
  if ((before === '_' || before === '*') && src.slice(pos + 1, close).includes(before)) return false;
  if (close - pos > 2 && (isBlank(src[close - 1]) || src[close - 1] === '\\')) return false;
  if (!silent) {
    const token = state.push('math_inline', 'math', 0);
    token.content = src.slice(pos + 1, close).trim();
    token.markup = '$';
  }
  state.pos = close + 1;
  return true;
}

/**
 * "==text==" (highlight) and "++text++" (underline): text without the marker's character and
 * without blank edges, so "a == b == c", "C++ and C++" and "===x===" stay text. The text inside
 * is read as inline Markdown.
 */
function delimitedMark(marker: string, tag: string, closeMayPrecedeMarker: boolean) {
  return (state: StateInline, silent: boolean): boolean => {
    const { src, pos, posMax } = state;
    if (src[pos] !== marker || src[pos + 1] !== marker || isBlank(src[pos + 2]) || src[pos + 2] === marker) return false;
    const close = src.indexOf(marker, pos + 2);
    if (close < 0 || close + 1 >= posMax || src[close + 1] !== marker || isBlank(src[close - 1])) return false;
    if (!closeMayPrecedeMarker && src[close + 2] === marker) return false;
    if (!silent) {
      state.push(`${tag}_open`, tag, 1).markup = marker + marker;
      state.pos = pos + 2;
      state.posMax = close;
      state.md.inline.tokenize(state);
      state.posMax = posMax;
      state.push(`${tag}_close`, tag, -1).markup = marker + marker;
    }
    state.pos = close + 2;
    return true;
  };
}

const EMOJI_NAME = /:([a-z][a-z0-9_+-]*):/y;

/** ":name:" not directly after a letter or digit. */
function emoji(state: StateInline, silent: boolean): boolean {
  if (state.src[state.pos] !== ':' || /[\p{L}\p{N}]/u.test(state.src[state.pos - 1] ?? '')) return false;
  EMOJI_NAME.lastIndex = state.pos;
  const match = EMOJI_NAME.exec(state.src);
  if (!match || state.pos + match[0].length > state.posMax) return false;
  if (!silent) state.push('emoji', '', 0).content = match[1]!;
  state.pos += match[0].length;
  return true;
}

const TASK_MARKER = /^\[([ xX])\][ \t]+(?=\S)/;

/** A list item whose text begins with "[ ]" or "[x]" and more text is a task item: its `meta.checked` is set. */
function taskItems(state: StateCore): void {
  const tokens = state.tokens;
  for (let index = 0; index + 2 < tokens.length; index += 1) {
    if (tokens[index]!.type !== 'list_item_open' || tokens[index + 1]!.type !== 'paragraph_open') continue;
    const inline = tokens[index + 2]!;
    const marker = TASK_MARKER.exec(inline.content);
    if (!marker) continue;
    tokens[index]!.meta = { checked: marker[1] !== ' ' };
    inline.content = inline.content.slice(marker[0].length);
  }
}

/**
 * Escaped characters and entities become plain text before bare links are looked for, so an
 * address written "&lt;a@b.example&gt;" is found as GitHub finds it.
 */
function joinText(state: StateCore): void {
  for (const block of state.tokens) {
    if (block.type !== 'inline' || !block.children) continue;
    const joined: typeof block.children = [];
    for (const token of block.children) {
      if (token.type === 'text_special') token.type = 'text';
      const last = joined.at(-1);
      if (token.type === 'text' && last?.type === 'text') last.content += token.content;
      else joined.push(token);
    }
    block.children = joined;
  }
}

/** GitHub-flavoured Markdown with HTML, links taken as written (the schema and the sanitiser judge targets). */
export function createPlainParser(): Parser {
  const md = new MarkdownIt({ html: true, linkify: true, breaks: false, typographer: false });
  md.validateLink = () => true;
  md.normalizeLink = (url) => url;
  md.normalizeLinkText = (url) => url;
  md.linkify = autolinkMatcher as unknown as Parser['linkify'];
  // Bare links are found in the finished text, where a link's own text is already taken.
  md.inline.ruler.disable('linkify');
  md.core.ruler.before('linkify', 'join_text', joinText);
  // Every text is read with its nesting bounded (deeper markers stay text): see nesting.ts.
  md.core.ruler.after('normalize', 'bound_nesting', (state: StateCore) => {
    state.src = boundNesting(state.src);
  });
  return md;
}

/** The dialect: GitHub-flavoured Markdown plus math, "==" highlight, "++" underline, emoji and task items. */
export function createDialectParser(): Parser {
  const md = createPlainParser();
  md.inline.ruler.before('emphasis', 'highlight', delimitedMark('=', 'mark', false));
  md.inline.ruler.before('emphasis', 'underline', delimitedMark('+', 'ins', true));
  md.block.ruler.before('fence', 'math_block', blockMath, { alt: ['paragraph', 'reference', 'blockquote', 'list'] });
  md.inline.ruler.push('math_inline', inlineMath);
  md.inline.ruler.push('emoji', emoji);
  md.core.ruler.before('inline', 'task_items', taskItems);
  return md;
}

/** The dialect's reader, whose tokens become the editor's document. */
export const dialectParser = createDialectParser();

/** Plain GitHub-flavoured Markdown, for the renderings inside the transforms. */
export const plainParser = createPlainParser();
