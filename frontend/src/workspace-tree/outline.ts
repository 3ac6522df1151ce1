import { Lexer, type Token, type Tokens } from 'marked';

export interface OutlineSection {
  id: string;
  level: number;
  title: string;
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

/** The headings of a Markdown text, or one section named after the document when it has none. */
export function outlineSections(markdown: string, fallbackTitle: string): OutlineSection[] {
  const sections: OutlineSection[] = [];
  const add = (level: number, title: string) => sections.push({ id: sectionId(title, sections.length), level, title });
  const walk = (tokens: readonly Token[]) => {
    for (const token of tokens) {
      if (token.type === 'heading' && typeof token.depth === 'number') {
        add(token.depth, headingTitle(token as Tokens.Heading));
      } else if (token.type === 'html') {
        const heading = htmlHeading((token as Tokens.HTML).text);
        if (heading) add(heading.level, heading.title);
      }
      if ('tokens' in token && Array.isArray(token.tokens)) walk(token.tokens);
      if (token.type === 'list') for (const item of (token as Tokens.List).items) walk(item.tokens);
    }
  };
  walk(Lexer.lex(markdown, { gfm: true, breaks: false }));
  return sections.length > 0 ? sections : [{ id: 'document', level: 1, title: fallbackTitle }];
}

/** The active heading after the sections changed: kept while it still exists. */
export function nextActiveHeading(sections: readonly OutlineSection[], current: string | null, pathChanged: boolean): string | null {
  if (!pathChanged && current !== null && sections.some((section) => section.id === current)) return current;
  return sections[0]?.id ?? null;
}
