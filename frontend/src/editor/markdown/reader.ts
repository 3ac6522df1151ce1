// Markdown to document: the prepared text (see transforms) is parsed by the dialect's
// markdown-it and each token becomes a node or mark of the schema.
import type { Mark, Node, Schema } from '@tiptap/pm/model';
import type { Token } from 'markdown-it';
import { decodeAttribute, findStartTag, parseTagAttributes } from './encoding';
import { dialectParser } from './parser';
import { isRelativeMediaPath, mediaFileName } from './media';
import { dialectSchema, positiveNumber, readAlignment, usableSource } from './schema';
import { trimEndOf } from './textEdges';

const TAG_MARKS: Record<string, string> = {
  u: 'underline',
  ins: 'underline',
  s: 'strike',
  del: 'strike',
  strike: 'strike',
  mark: 'highlight',
  sub: 'subscript',
  sup: 'superscript',
  b: 'bold',
  strong: 'bold',
  i: 'italic',
  em: 'italic',
};

const TOKEN_MARKS: Record<string, string> = {
  em: 'italic',
  strong: 'bold',
  s: 'strike',
  mark: 'highlight',
  ins: 'underline',
};

/** A block token with what it holds: the tokens between an opening and its closing token. */
interface Block {
  token: Token;
  children: Block[];
  inline: Token | null;
}

/** Nests the parser's flat block tokens. */
function blockTree(tokens: Token[]): Block[] {
  const root: Block[] = [];
  const open: Block[] = [];
  for (const token of tokens) {
    const siblings = open.at(-1)?.children ?? root;
    if (token.nesting === -1) {
      open.pop();
      continue;
    }
    if (token.type === 'inline') {
      const parent = open.at(-1);
      if (parent) parent.inline = token;
      continue;
    }
    const block: Block = { token, children: [], inline: null };
    siblings.push(block);
    if (token.nesting === 1) open.push(block);
  }
  return root;
}

/** Told of each top-level block read: the lines of the prepared text it came from (`to` excluded). */
export type PlaceBlock = (node: Node, from: number, to: number) => void;

type Reader = (prepared: string, place?: PlaceBlock) => Node;

const readers = new WeakMap<Schema, Reader>();

/**
 * Reads prepared Markdown (the output of `prepareMarkdownSafely`) into a document of `schema`:
 * the dialect's own, or an editor's built from the same node and mark specs.
 */
export function readMarkdown(prepared: string, schema: Schema = dialectSchema, place?: PlaceBlock): Node {
  let reader = readers.get(schema);
  if (!reader) {
    reader = markdownReader(schema);
    readers.set(schema, reader);
  }
  return reader(prepared, place);
}

const BLANK_LINE = /^[ \t>]*$/;

function markdownReader(schema: Schema): Reader {
  const readHtmlBlock = htmlBlockReader(schema);
  let lines: string[] = [];

  function readMarkdown(prepared: string, place?: PlaceBlock): Node {
    lines = prepared.split('\n');
    const blocks = readBlocks(blockTree(dialectParser.parse(prepared, {})), place);
    return schema.node('doc', null, blocks.length > 0 ? blocks : [schema.node('paragraph')]);
  }

  /** The line after a block's last non-blank line: lists count the blank lines after them. */
  function contentEnd(block: Block): number {
    const [start, end] = block.token.map ?? [0, 0];
    let last = end;
    while (last > start + 1 && BLANK_LINE.test(lines[last - 1] ?? '')) last -= 1;
    return last;
  }

  /**
   * The longest run of blank lines between two blocks: what lies between runs is link reference
   * definitions, which show nothing, and the single blank lines around each of them no gap.
   */
  function longestBlankRun(from: number, to: number): { start: number; length: number } {
    let longest = { start: from, length: 0 };
    for (let line = from; line < to; line += 1) {
      let end = line;
      while (end < to && BLANK_LINE.test(lines[end] ?? '')) end += 1;
      if (end - line > longest.length) longest = { start: line, length: end - line };
      line = end;
    }
    return longest;
  }

  function readBlocks(tree: Block[], place?: PlaceBlock): Node[] {
    const joined = joinDetailsBodies(tree);
    const blocks: Node[] = [];
    let previousEnd: number | null = null;
    for (const block of joined) {
      // Each empty paragraph is written as one extra blank line pair; read them back the same way.
      const map = block.token.map;
      if (previousEnd !== null && map) {
        const run = longestBlankRun(previousEnd, map[0]);
        // The k-th of them stands for the (2k)-th blank line of the run.
        for (let line = run.start + 1; line < run.start + run.length - 1; line += 2) {
          const empty = schema.node('paragraph');
          blocks.push(empty);
          place?.(empty, line, line + 1);
        }
      }
      const read = readBlock(block);
      blocks.push(...read);
      if (place && map) placeRead(block, read, place);
      if (map) previousEnd = contentEnd(block);
    }
    return blocks;
  }

  /** A block's lines; a list read as several (split at task items) gives each its items' lines. */
  function placeRead(block: Block, read: Node[], place: PlaceBlock): void {
    if (read.length === 1) place(read[0]!, block.token.map![0], contentEnd(block));
    if (read.length < 2 || !block.token.type.endsWith('_list_open')) return;
    let item = 0;
    for (const node of read) {
      const first = block.children[item]!;
      item += node.childCount;
      const last = block.children[item - 1]!;
      if (first.token.map && last.token.map) place(node, first.token.map[0], contentEnd(last));
    }
  }

  /**
   * A details element whose body holds blank lines is parsed as its start, the body's blocks and
   * its end: they are joined into one HTML block, so that the summary opens and closes the body.
   */
  function joinDetailsBodies(blocks: Block[]): Block[] {
    const ends = detailsEnds(blocks);
    const joined: Block[] = [];
    for (let index = 0; index < blocks.length; index += 1) {
      const end = ends[index]!;
      if (end === index) {
        joined.push(blocks[index]!);
        continue;
      }
      const from = blocks[index]!.token.map![0];
      const to = blocks[end]!.token.map![1];
      const token = Object.assign(Object.create(Object.getPrototypeOf(blocks[index]!.token) as object) as Token, blocks[index]!.token, {
        content: lines.slice(from, to).join('\n'),
        map: [from, to],
      });
      joined.push({ token, children: [], inline: null });
      index = end;
    }
    return joined;
  }

  /**
   * Per block, the index of the HTML block that closes a details element it opens: the first
   * after it where the details opened since it are all closed again, when no more closed than
   * opened; its own index when there is none. Found in one pass: the blocks still waiting for
   * their end are a stack whose depths grow towards its top.
   */
  function detailsEnds(blocks: Block[]): number[] {
    const ends = blocks.map((_, index) => index);
    const waiting: { index: number; depthBefore: number }[] = [];
    let depth = 0;
    blocks.forEach((block, index) => {
      const token = block.token;
      if (token.type !== 'html_block' || !token.map) return;
      const change = (token.content.match(/<details\b/gi) ?? []).length - (token.content.match(/<\/details\s*>/gi) ?? []).length;
      const before = depth;
      depth += change;
      while (waiting.length > 0 && waiting.at(-1)!.depthBefore >= depth) {
        const start = waiting.pop()!;
        if (start.depthBefore === depth) ends[start.index] = index;
      }
      if (change > 0) waiting.push({ index, depthBefore: before });
    });
    return ends;
  }

  function readBlock(block: Block): Node[] {
    const token = block.token;
    switch (token.type) {
      case 'heading_open':
        return [schema.node('heading', { level: Number(token.tag.slice(1)) }, flattenSoftBreaks(readInline(block.inline)))];
      case 'paragraph_open':
        return [paragraph(readInline(block.inline))];
      case 'blockquote_open': {
        const children = readBlocks(block.children);
        return [schema.node('blockquote', null, children.length > 0 ? children : [schema.node('paragraph')])];
      }
      case 'bullet_list_open':
      case 'ordered_list_open':
        return readList(block);
      case 'fence':
      case 'code_block': {
        const language = token.type === 'fence' ? token.info.trim() : '';
        const text = token.type === 'fence' ? token.content.replace(/\n$/, '') : trimEndOf(token.content, '\n');
        return [schema.node('codeBlock', { language: language || null }, text ? [schema.text(text)] : [])];
      }
      case 'hr':
        return [schema.node('horizontalRule')];
      case 'table_open':
        return [readTable(block)];
      case 'html_block':
        return [readHtmlBlock(trimEndOf(token.content, '\n'))];
      case 'math_block':
        return [schema.node('blockMath', { latex: token.content })];
      default:
        return token.content.trim() ? [schema.node('paragraph', null, [schema.text(token.content.trim())])] : [];
    }
  }

  function paragraph(content: Node[]): Node {
    // A paragraph holding only a no-break space is how a second empty paragraph is written.
    if (content.length === 1 && content[0]!.isText && content[0]!.text === '\u00a0' && content[0]!.marks.length === 0) {
      return schema.node('paragraph');
    }
    return schema.node('paragraph', null, content);
  }

  function flattenSoftBreaks(nodes: Node[]): Node[] {
    return nodes.map((node) => (node.isText && node.text!.includes('\n') ? schema.text(node.text!.replace(/\n/g, ' '), node.marks) : node));
  }

  function readList(list: Block): Node[] {
    // A list mixing task and plain items is split at each change.
    const isTask = (item: Block) => item.token.meta !== null && typeof (item.token.meta as { checked?: unknown }).checked === 'boolean';
    const runs: Block[][] = [];
    for (const item of list.children) {
      const last = runs.at(-1);
      if (last && isTask(last[0]!) === isTask(item)) last.push(item);
      else runs.push([item]);
    }
    let number = Number(list.token.attrGet('start') ?? 1);
    return runs.map((items) => {
      const task = isTask(items[0]!);
      const children = items.map((item) =>
        schema.node(
          task ? 'taskItem' : 'listItem',
          task ? { checked: (item.token.meta as { checked: boolean }).checked } : null,
          readItemContent(item),
        ),
      );
      if (task) return schema.node('taskList', null, children);
      if (list.token.type === 'bullet_list_open') return schema.node('bulletList', null, children);
      const ordered = schema.node('orderedList', { start: number }, children);
      number += items.length;
      return ordered;
    });
  }

  function readItemContent(item: Block): Node[] {
    const blocks = readBlocks(item.children);
    if (blocks[0]?.type.name !== 'paragraph') blocks.unshift(schema.node('paragraph'));
    return blocks;
  }

  function readTable(table: Block): Node {
    const rows: Node[] = [];
    for (const section of table.children) {
      for (const row of section.children) {
        const cells = row.children.map((cell) => {
          const style = /text-align:\s*([a-z]+)/.exec(String(cell.token.attrGet('style') ?? ''));
          return schema.node(cell.token.type === 'th_open' ? 'tableHeader' : 'tableCell', { align: readAlignment(style?.[1]) }, [
            paragraph(readInline(cell.inline)),
          ]);
        });
        rows.push(schema.node('tableRow', null, cells));
      }
    }
    return schema.node('table', null, rows);
  }

  // Inline content: the parser's flat list of tokens, marks opened and closed along it.

  function readInline(inline: Token | null): Node[] {
    const tokens = inline?.children ?? [];
    const pairs = htmlMarkPairs(tokens);
    const nodes: Node[] = [];
    let marks: readonly Mark[] = [];
    const markStack: Mark[] = [];
    const openMark = (mark: Mark) => {
      markStack.push(mark);
      marks = mark.addToSet(marks);
    };
    // The same mark may be open twice (bold inside bold): the set is rebuilt from what stays open.
    const closeMark = () => {
      markStack.pop();
      marks = markStack.reduce<readonly Mark[]>((set, open) => open.addToSet(set), []);
    };
    const push = (node: Node) => nodes.push(node.mark(marks));
    const text = (value: string) => {
      if (value !== '') nodes.push(schema.text(value, marks));
    };
    tokens.forEach((token, index) => {
      const tokenMark = TOKEN_MARKS[token.tag];
      if (tokenMark && (token.type.endsWith('_open') || token.type.endsWith('_close'))) {
        if (token.nesting === 1) openMark(schema.mark(tokenMark));
        else closeMark();
        return;
      }
      switch (token.type) {
        case 'text':
        case 'text_special':
          text(token.content);
          return;
        case 'softbreak':
          text('\n');
          return;
        case 'hardbreak':
          push(schema.node('hardBreak'));
          return;
        case 'code_inline':
          if (token.content !== '') nodes.push(schema.text(token.content, schema.mark('code').addToSet(marks)));
          return;
        case 'link_open':
          openMark(schema.mark('link', { href: attribute(token, 'href') ?? '', title: attribute(token, 'title') || null }));
          return;
        case 'link_close':
          closeMark();
          return;
        case 'image':
          push(
            schema.node('image', {
              src: attribute(token, 'src') ?? '',
              alt: plainText(token.children ?? []) || null,
              title: attribute(token, 'title') || null,
            }),
          );
          return;
        case 'math_inline':
          push(schema.node('inlineMath', { latex: token.content }));
          return;
        case 'emoji':
          push(schema.node('emoji', { name: token.content }));
          return;
        case 'html_inline': {
          const pair = pairs.get(index);
          if (pair === 'open') openMark(schema.mark(TAG_MARKS[tagName(token.content)!]!));
          else if (pair === 'close') closeMark();
          else if (/^<br\s*\/?>$/i.test(token.content.trim())) {
            push(schema.node('hardBreak'));
          } else {
            push(schema.node('mendrelHtmlInline', { html: token.content }));
          }
          return;
        }
        default:
          text(token.content);
      }
    });
    return nodes;
  }

  return readMarkdown;
}

/** The text of inline tokens, as an image's alternative text reads. */
function plainText(tokens: Token[]): string {
  return tokens
    .map((token) => {
      if (token.type === 'image') return plainText(token.children ?? []);
      if (token.type === 'softbreak' || token.type === 'hardbreak') return '\n';
      return token.type === 'text' || token.type === 'text_special' || token.type === 'code_inline' ? token.content : '';
    })
    .join('');
}

function attribute(token: Token, name: string): string | null {
  const value = token.attrGet(name);
  return value === null ? null : String(value);
}

/** The name of a plain opening or closing tag the schema reads as a mark ("<u>", "</u>"), else null. */
function tagName(html: string): string | null {
  const tag = /^<\/?([a-z]+)>$/i.exec(html.trim())?.[1]?.toLowerCase();
  return tag && TAG_MARKS[tag] ? tag : null;
}

/**
 * Which inline HTML tokens open or close a mark: an opening tag and its matching closing tag
 * at the same depth of the token list, found with one stack per depth.
 */
function htmlMarkPairs(tokens: Token[]): Map<number, 'open' | 'close'> {
  const pairs = new Map<number, 'open' | 'close'>();
  const openAtDepth: { index: number; tag: string }[][] = [[]];
  tokens.forEach((token, index) => {
    if (token.nesting === 1) openAtDepth.push([]);
    else if (token.nesting === -1 && openAtDepth.length > 1) openAtDepth.pop();
    if (token.type !== 'html_inline') return;
    const tag = tagName(token.content);
    if (!tag) return;
    const open = openAtDepth.at(-1)!;
    if (!token.content.trim().startsWith('</')) {
      open.push({ index, tag });
      return;
    }
    for (let at = open.length - 1; at >= 0; at -= 1) {
      if (open[at]!.tag !== tag) continue;
      pairs.set(open[at]!.index, 'open');
      pairs.set(index, 'close');
      open.length = at;
      return;
    }
  });
  return pairs;
}

// HTML blocks: media elements, the program's sections, and any other HTML kept as it was read.
function htmlBlockReader(schema: Schema): (html: string) => Node {
  function mediaAttributes(html: string, tag: 'audio' | 'video') {
    const start = findStartTag(html, tag);
    if (start === null) return null;
    const attributes = parseTagAttributes(start);
    const rest = html.slice(html.indexOf(start) + start.length);
    const sourceTag = findStartTag(rest.split(new RegExp(`</${tag}`, 'i'))[0]!, 'source');
    const sourceAttributes = sourceTag ? parseTagAttributes(sourceTag) : new Map<string, string | null>();
    const src = usableSource(attributes.get('src')) ?? usableSource(sourceAttributes.get('src'));
    if (src === null) return null;
    return {
      attributes,
      src,
      common: {
        controls: attributes.has('controls'),
        src,
        title: attributes.get('title') ?? mediaFileName(src),
        resolvedSrc: isRelativeMediaPath(src) ? null : src,
      },
      mimeType: attributes.get('type') ?? sourceAttributes.get('type') ?? null,
    };
  }

  function readHtmlBlock(html: string): Node {
    const audio = mediaAttributes(html, 'audio');
    if (audio) return schema.node('mendrelAudio', audio.common);
    const video = mediaAttributes(html, 'video');
    if (video) {
      const poster = usableSource(video.attributes.get('poster'));
      return schema.node('mendrelVideo', {
        ...video.common,
        width: positiveNumber(video.attributes.get('width')),
        height: positiveNumber(video.attributes.get('height')),
        poster,
        resolvedPoster: poster && !isRelativeMediaPath(poster) ? poster : null,
        mimeType: video.mimeType,
      });
    }
    const iframeTag = findStartTag(html, 'iframe');
    const iframe = iframeTag ? parseTagAttributes(iframeTag) : null;
    const iframeSrc = usableSource(iframe?.get('src'));
    if (iframe && iframeSrc !== null) {
      return schema.node('mendrelIframe', {
        allow: iframe.get('allow') ?? null,
        allowfullscreen: iframe.has('allowfullscreen'),
        width: positiveNumber(iframe.get('width')) ?? 720,
        height: positiveNumber(iframe.get('height')) ?? 405,
        title: iframe.get('title') ?? null,
        src: iframeSrc,
        resolvedSrc: isRelativeMediaPath(iframeSrc) ? null : iframeSrc,
      });
    }
    const section = findStartTag(html, 'section');
    if (section) {
      const attributes = parseTagAttributes(section);
      const mermaid = attributes.get('data-mendrel-mermaid');
      if (attributes.has('data-mendrel-mermaid') && (mermaid === null || mermaid === 'true')) {
        return schema.node('mendrelMermaid', { code: decodeAttribute(attributes.get('data-mermaid-code') ?? '') });
      }
    }
    const own = parseTagAttributes(/^\s*<[^>]*>/.exec(html)?.[0] ?? '');
    const wrapped = own.get('data-mendrel-html-block') === 'true' ? own.get('data-html') : null;
    return schema.node('mendrelHtmlBlock', { html: wrapped != null ? decodeAttribute(wrapped) : html });
  }

  return readHtmlBlock;
}
