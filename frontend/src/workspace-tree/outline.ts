import type { Token } from 'markdown-it';
import { plainParser } from '../editor/markdown/parser';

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
  return tokens.map((token) => (token.children ? inlineText(token.children) : token.type === 'softbreak' ? ' ' : token.content)).join('');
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

/** Where each line of the text starts; "\r\n", "\r" and "\n" each end a line, as the parser reads them. */
function lineStarts(markdown: string): number[] {
  const starts = [0];
  const lineBreak = /\r\n?|\n/g;
  for (let found = lineBreak.exec(markdown); found; found = lineBreak.exec(markdown)) starts.push(found.index + found[0].length);
  return starts;
}

/** The headings of a Markdown text, or one section named after the document when it has none. */
export function outlineSections(markdown: string, fallbackTitle: string): OutlineSection[] {
  const starts = lineStarts(markdown);
  const sections: OutlineSection[] = [];
  // A heading starts at its first line, past the markers of the lists and quotes around it.
  const locate = (line: number, firstText: string): number => {
    const start = starts[line] ?? 0;
    const text = markdown.slice(start, starts[line + 1] ?? markdown.length);
    const found = firstText === '' ? -1 : text.indexOf(firstText);
    return start + (found === -1 ? text.length - text.trimStart().length : found);
  };
  const tokens = plainParser.parse(markdown, {});
  tokens.forEach((token, index) => {
    const line = token.map?.[0] ?? 0;
    if (token.type === 'heading_open') {
      const inline = tokens[index + 1];
      const title = inlineText(inline?.children ?? []).trim();
      const firstText = token.markup.startsWith('#') ? token.markup : (inline?.content.split('\n', 1)[0] ?? '');
      if (title)
        sections.push({ id: sectionId(title, sections.length), level: Number(token.tag.slice(1)), title, offset: locate(line, firstText) });
    } else if (token.type === 'html_block') {
      const heading = htmlHeading(token.content);
      if (heading) sections.push({ id: sectionId(heading.title, sections.length), ...heading, offset: locate(line, '') });
    }
  });
  return sections.length > 0 ? sections : [{ id: 'document', level: 1, title: fallbackTitle, offset: 0 }];
}

/** The active heading after the sections changed: kept while it still exists. */
export function nextActiveHeading(sections: readonly OutlineSection[], current: string | null, pathChanged: boolean): string | null {
  if (!pathChanged && current !== null && sections.some((section) => section.id === current)) return current;
  return sections[0]?.id ?? null;
}
