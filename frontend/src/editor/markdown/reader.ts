// Markdown to document: the prepared text (see transforms) is lexed by the dialect's marked
// and each token becomes a node or mark of the schema.
import type { Mark, Node, Schema } from '@tiptap/pm/model';
import type { Token, Tokens } from 'marked';
import { decodeHTML } from 'entities';
import { decodeAttribute, findStartTag, parseTagAttributes } from './encoding';
import { dialectMarked, type EmojiToken, type MathToken } from './lexer';
import { isRelativeMediaPath, mediaFileName } from './media';
import { dialectSchema, positiveNumber, readAlignment, usableSource } from './schema';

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

const readers = new WeakMap<Schema, (prepared: string) => Node>();

/**
 * Reads prepared Markdown (the output of `prepareMarkdownSafely`) into a document of `schema`:
 * the dialect's own, or an editor's built from the same node and mark specs.
 */
export function readMarkdown(prepared: string, schema: Schema = dialectSchema): Node {
  let reader = readers.get(schema);
  if (!reader) {
    reader = markdownReader(schema);
    readers.set(schema, reader);
  }
  return reader(prepared);
}

function markdownReader(schema: Schema): (prepared: string) => Node {
  function readMarkdown(prepared: string): Node {
    const blocks = readBlocks(dialectMarked.lexer(prepared));
    return schema.node('doc', null, blocks.length > 0 ? blocks : [schema.node('paragraph')]);
  }

  function readBlocks(lexed: Token[]): Node[] {
    const tokens = joinDetailsBodies(lexed);
    const blocks: Node[] = [];
    let newlinesSincePrevious = 0;
    let seenBlock = false;
    for (const token of tokens) {
      if (token.type === 'space') {
        newlinesSincePrevious += countNewlines(token.raw);
        continue;
      }
      if (token.type === 'def') continue;
      // Each empty paragraph is written as one extra blank line pair; read them back the same way.
      if (seenBlock) {
        for (let extra = Math.floor((newlinesSincePrevious - 2) / 2); extra > 0; extra -= 1) {
          blocks.push(schema.node('paragraph'));
        }
      }
      blocks.push(...readBlock(token));
      seenBlock = true;
      newlinesSincePrevious = trailingNewlines(token.raw);
    }
    return blocks;
  }

  /**
   * A details element whose body holds blank lines is lexed as its start, the body's blocks and
   * its end: they are joined into one HTML token, so that the summary opens and closes the body.
   */
  function joinDetailsBodies(tokens: Token[]): Token[] {
    const joined: Token[] = [];
    for (let index = 0; index < tokens.length; index += 1) {
      const end = detailsEnd(tokens, index);
      if (end === index) {
        joined.push(tokens[index]!);
        continue;
      }
      const raw = tokens
        .slice(index, end + 1)
        .map((token) => token.raw)
        .join('');
      joined.push({ type: 'html', raw, text: raw, block: true, pre: false } as Tokens.HTML);
      index = end;
    }
    return joined;
  }

  /** The index of the HTML token that closes a details element opened at `start`; `start` when there is none. */
  function detailsEnd(tokens: Token[], start: number): number {
    let depth = 0;
    for (let index = start; index < tokens.length; index += 1) {
      const token = tokens[index]!;
      if (token.type !== 'html') {
        if (index === start) return start;
        continue;
      }
      depth += (token.raw.match(/<details\b/gi) ?? []).length - (token.raw.match(/<\/details\s*>/gi) ?? []).length;
      if (depth <= 0) return index === start || depth < 0 ? start : index;
    }
    return start;
  }

  function countNewlines(text: string): number {
    return text.split('\n').length - 1;
  }

  function trailingNewlines(text: string): number {
    return text.length - text.replace(/\n+$/, '').length;
  }

  function readBlock(token: Token): Node[] {
    switch (token.type) {
      case 'heading':
        return [schema.node('heading', { level: token.depth }, flattenSoftBreaks(readInline(token.tokens ?? [])))];
      case 'paragraph':
      case 'text':
        return [paragraph(token.tokens ?? [schema.text(token.text)])];
      case 'blockquote': {
        const children = readBlocks(token.tokens ?? []);
        return [schema.node('blockquote', null, children.length > 0 ? children : [schema.node('paragraph')])];
      }
      case 'list':
        return readList(token as Tokens.List);
      case 'code': {
        const language = ((token.lang as string | undefined) ?? '').trim();
        const text = token.text as string;
        return [schema.node('codeBlock', { language: language || null }, text ? [schema.text(text)] : [])];
      }
      case 'hr':
        return [schema.node('horizontalRule')];
      case 'table':
        return [readTable(token as Tokens.Table)];
      case 'html':
        return [readHtmlBlock(token.raw.replace(/\n+$/, ''))];
      case 'blockMath':
        return [schema.node('blockMath', { latex: (token as MathToken).latex })];
      default:
        return token.raw.trim() ? [schema.node('paragraph', null, [schema.text(token.raw.trim())])] : [];
    }
  }

  function paragraph(tokens: Token[] | Node[]): Node {
    const content = isNodeList(tokens) ? tokens : readInline(tokens);
    // A paragraph holding only a no-break space is how a second empty paragraph is written.
    if (content.length === 1 && content[0]!.isText && content[0]!.text === '\u00a0' && content[0]!.marks.length === 0) {
      return schema.node('paragraph');
    }
    return schema.node('paragraph', null, content);
  }

  function isNodeList(items: Token[] | Node[]): items is Node[] {
    return items.length > 0 && !('raw' in items[0]!);
  }

  function flattenSoftBreaks(nodes: Node[]): Node[] {
    return nodes.map((node) => (node.isText && node.text!.includes('\n') ? schema.text(node.text!.replace(/\n/g, ' '), node.marks) : node));
  }

  function readList(token: Tokens.List): Node[] {
    // A list mixing task and plain items is split at each change.
    const runs: Tokens.ListItem[][] = [];
    for (const item of token.items) {
      const last = runs.at(-1);
      if (last && last[0]!.task === item.task) last.push(item);
      else runs.push([item]);
    }
    let number = Number(token.start === '' ? 1 : token.start);
    return runs.map((items) => {
      const isTask = items[0]!.task;
      const children = items.map((item) =>
        schema.node(isTask ? 'taskItem' : 'listItem', isTask ? { checked: Boolean(item.checked) } : null, readItemContent(item)),
      );
      if (isTask) return schema.node('taskList', null, children);
      if (!token.ordered) return schema.node('bulletList', null, children);
      const list = schema.node('orderedList', { start: number }, children);
      number += items.length;
      return list;
    });
  }

  function readItemContent(item: Tokens.ListItem): Node[] {
    const blocks = readBlocks(item.tokens.filter((token) => token.type !== 'checkbox'));
    if (blocks[0]?.type.name !== 'paragraph') blocks.unshift(schema.node('paragraph'));
    return blocks;
  }

  function readTable(token: Tokens.Table): Node {
    const cell = (type: 'tableHeader' | 'tableCell', tableCell: Tokens.TableCell, column: number) =>
      schema.node(type, { align: readAlignment(token.align[column]) }, [paragraph(tableCell.tokens)]);
    return schema.node('table', null, [
      schema.node(
        'tableRow',
        null,
        token.header.map((header, column) => cell('tableHeader', header, column)),
      ),
      ...token.rows.map((row) =>
        schema.node(
          'tableRow',
          null,
          row.map((body, column) => cell('tableCell', body, column)),
        ),
      ),
    ]);
  }

  // Inline content.
  function readInline(tokens: Token[], marks: readonly Mark[] = []): Node[] {
    const nodes: Node[] = [];
    for (let index = 0; index < tokens.length; index += 1) {
      const token = tokens[index]!;
      if (token.type === 'html') {
        const closing = matchingClose(tokens, index);
        if (closing !== null) {
          const mark = schema.mark(closing.mark);
          nodes.push(...readInline(tokens.slice(index + 1, closing.index), mark.addToSet(marks)));
          index = closing.index;
          continue;
        }
        if (/^<br\s*\/?>$/i.test(token.raw.trim())) nodes.push(schema.node('hardBreak', null, undefined, marks));
        else nodes.push(schema.node('mendrelHtmlInline', { html: token.raw }, undefined, marks));
        continue;
      }
      nodes.push(...readInlineToken(token, marks));
    }
    return nodes;
  }

  /** For an opening tag the schema reads as a mark, the index of its closing tag among its siblings. */
  function matchingClose(tokens: Token[], openIndex: number): { index: number; mark: string } | null {
    const open = /^<([a-z]+)>$/i.exec(tokens[openIndex]!.raw.trim());
    const tag = open?.[1]!.toLowerCase();
    const mark = tag ? TAG_MARKS[tag] : undefined;
    if (!tag || !mark) return null;
    let depth = 0;
    for (let index = openIndex + 1; index < tokens.length; index += 1) {
      const token = tokens[index]!;
      if (token.type !== 'html') continue;
      const raw = token.raw.trim().toLowerCase();
      if (raw === `<${tag}>`) depth += 1;
      else if (raw === `</${tag}>`) {
        if (depth === 0) return { index, mark };
        depth -= 1;
      }
    }
    return null;
  }

  function readInlineToken(token: Token, marks: readonly Mark[]): Node[] {
    const withMark = (name: string, attrs: Record<string, unknown> | null = null) =>
      readInline(('tokens' in token ? token.tokens : undefined) ?? [], schema.mark(name, attrs).addToSet(marks));
    switch (token.type) {
      case 'text':
        return token.tokens ? readInline(token.tokens, marks) : textNode(decodeHTML(token.text as string), marks);
      case 'escape':
        return textNode(token.raw.slice(1), marks);
      case 'strong':
        return withMark('bold');
      case 'em':
        return withMark('italic');
      case 'del':
        return withMark('strike');
      case 'highlight':
        return withMark('highlight');
      case 'underline':
        return withMark('underline');
      case 'codespan':
        return textNode(token.text as string, schema.mark('code').addToSet(marks));
      case 'br':
        return [schema.node('hardBreak', null, undefined, marks)];
      case 'link':
        return withMark('link', { href: token.href as string, title: (token.title as string | null) || null });
      case 'image':
        return [
          schema.node(
            'image',
            { src: token.href as string, alt: decodeHTML(token.text as string) || null, title: (token.title as string | null) || null },
            undefined,
            marks,
          ),
        ];
      case 'inlineMath':
        return [schema.node('inlineMath', { latex: (token as MathToken).latex }, undefined, marks)];
      case 'emoji':
        return [schema.node('emoji', { name: (token as EmojiToken).name }, undefined, marks)];
      case 'checkbox':
        return [];
      default:
        return textNode(token.raw, marks);
    }
  }

  function textNode(text: string, marks: readonly Mark[]): Node[] {
    return text === '' ? [] : [schema.text(text, marks)];
  }

  // HTML blocks: media elements, the program's sections, and any other HTML kept as it was read.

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

  return readMarkdown;
}
