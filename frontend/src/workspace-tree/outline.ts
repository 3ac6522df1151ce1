import { Lexer, type Token, type Tokens } from 'marked';

export interface OutlineSection {
  id: string;
  level: number;
  title: string;
  /** Where the heading starts in the Markdown text, for moving the editor there. */
  offset: number;
}

const HTML_HEADING = /<h([1-6])\b[^>]*>([\s\S]*?)<\/h\1\s*>/i;
const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'", nbsp: ' ' };

function inlineText(tokens: readonly Token[]): string {
  return tokens
    .map((token) => {
      if (token.type === 'escape') return token.text;
      if ('tokens' in token && Array.isArray(token.tokens)) return inlineText(token.tokens);
      return 'text' in token && typeof token.text === 'string' ? token.text : '';
    })
    .join('');
}

function headingTitle(token: Tokens.Heading): string {
  const title = inlineText(token.tokens).trim();
  if (title) return title;
  return token.text.replace(/\\([\\`*_{}[\]()#+\-.!|>])/g, '$1').trim();
}

function htmlHeading(markup: string): { level: number; title: string } | null {
  const match = HTML_HEADING.exec(markup);
  if (!match) return null;
  const title = match[2]
    .replace(/<br\s*\/?>/gi, ' ')
    .replace(/<[^>]*>/g, '')
    .replace(/&(amp|lt|gt|quot|#39|nbsp);/g, (_, name: string) => ENTITIES[name])
    .replace(/\s+/g, ' ')
    .trim();
  return title ? { level: Number(match[1]), title } : null;
}

export function sectionId(title: string, position: number): string {
  const slug = title
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9\u4e00-\u9fa5]+/g, '-')
    .replace(/^-+|-+$/g, '');
  return slug ? `${slug}-${position}` : `heading-${position}`;
}

/**
 * Maps offsets in the lexer's text, whose line breaks are all "\n", back to the document's,
 * where each "\r\n" counts one more.
 */
function toDocumentOffsets(markdown: string): (offset: number) => number {
  const breaks: number[] = [];
  for (let at = markdown.indexOf('\r\n'); at !== -1; at = markdown.indexOf('\r\n', at + 2)) breaks.push(at - breaks.length);
  if (breaks.length === 0) return (offset) => offset;
  return (offset) => {
    let low = 0;
    let high = breaks.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (breaks[middle] < offset) low = middle + 1;
      else high = middle;
    }
    return offset + low;
  };
}

/** The headings of a Markdown text, or one section named after the document when it has none. */
export function outlineSections(markdown: string, fallbackTitle: string): OutlineSection[] {
  const lexed = markdown.replace(/\r\n|\r/g, '\n');
  const documentOffset = toDocumentOffsets(markdown);
  const sections: OutlineSection[] = [];
  // Top-level blocks cover the text end to end, so a heading among them starts where its block
  // does; one nested in a list or quote is found by its first line inside its block.
  let blockEnd = 0;
  let searchFrom = 0;
  const locate = (raw: string): number => {
    const firstLine = raw.split('\n', 1)[0].trim();
    const found = firstLine === '' ? -1 : lexed.indexOf(firstLine, searchFrom);
    if (found === -1 || found + firstLine.length > blockEnd) return documentOffset(searchFrom);
    searchFrom = found + firstLine.length;
    return documentOffset(found);
  };
  const add = (level: number, title: string, raw: string) =>
    sections.push({ id: sectionId(title, sections.length), level, title, offset: locate(raw) });
  const walk = (tokens: readonly Token[]) => {
    for (const token of tokens) {
      if (token.type === 'heading' && typeof token.depth === 'number') {
        add(token.depth, headingTitle(token as Tokens.Heading), token.raw);
      } else if (token.type === 'html') {
        const heading = htmlHeading((token as Tokens.HTML).text);
        if (heading) add(heading.level, heading.title, token.raw);
      }
      if ('tokens' in token && Array.isArray(token.tokens)) walk(token.tokens);
      if (token.type === 'list') for (const item of (token as Tokens.List).items) walk(item.tokens);
    }
  };
  for (const block of Lexer.lex(markdown, { gfm: true, breaks: false })) {
    searchFrom = Math.max(searchFrom, blockEnd);
    blockEnd += block.raw.length;
    walk([block]);
  }
  return sections.length > 0 ? sections : [{ id: 'document', level: 1, title: fallbackTitle, offset: 0 }];
}

/** The active heading after the sections changed: kept while it still exists. */
export function nextActiveHeading(sections: readonly OutlineSection[], current: string | null, pathChanged: boolean): string | null {
  if (!pathChanged && current !== null && sections.some((section) => section.id === current)) return current;
  return sections[0]?.id ?? null;
}
