// Markdown to sanitised HTML (clipboard, agent answers, export) and to plain text.
import katex from 'katex';
import type { Token } from 'marked';
import { escapeAttribute, escapeText } from './encoding';
import { mapOutsideCodeSpans, mapOutsideFences } from './fences';
import { plainMarked } from './lexer';
import { sanitizeHtml } from './sanitize';
import { prepareMarkdownForEditor } from './transforms';

function attempt(step: (text: string) => string, text: string): string {
  try {
    return step(text);
  } catch {
    return text;
  }
}

const HIGHLIGHT = /(?<!=)==(?!=)([\s\S]*?[^=])==(?!=)/g;

function markHighlights(text: string): string {
  return mapOutsideFences(text, (run) =>
    mapOutsideCodeSpans(run, (part) =>
      part.replace(HIGHLIGHT, (whole, inner: string) => (inner.trim() === '' ? whole : `<mark>${escapeText(inner)}</mark>`)),
    ),
  );
}

function renderMath(latex: string, displayMode: boolean): string {
  try {
    return katex.renderToString(latex, { displayMode, strict: 'ignore', throwOnError: false, trust: false });
  } catch {
    return escapeText(latex);
  }
}

interface MathPass {
  text: string;
  rendered: string[];
}

const MATH_LINE = /^ {0,3}\$\$(.*?)\$\$ *$/;
const MATH_OPEN = /^ {0,3}\$\$(.*)$/;
const MATH_CLOSE = /^ {0,3}\$\$ *$/;
// A "$" not escaped by an odd number of backslashes, to the next such "$" on the line.
const INLINE_MATH = /(?<!\\)((?:\\\\)*)\$(?!\$)([^$\n]+?)(?<!\\)\$(?!\$)/g;

function placeholder(index: number): string {
  return `@@MENDREL_MATH_BLOCK_${index}@@`;
}

function replaceMath(text: string): MathPass {
  const rendered: string[] = [];
  const hold = (html: string) => placeholder(rendered.push(html) - 1);
  const blockHtml = (latex: string) =>
    `<div class="tiptap-mathematics-render" data-type="block-math" data-latex="${escapeAttribute(latex.trim())}"><div class="block-math-inner">${renderMath(latex.trim(), true)}</div></div>`;
  const withBlocks = mapOutsideFences(text, (run) => {
    const lines = run.split('\n');
    const out: string[] = [];
    for (let index = 0; index < lines.length; index += 1) {
      const line = lines[index]!;
      const single = MATH_LINE.exec(line);
      if (single) {
        out.push(hold(blockHtml(single[1]!)));
        continue;
      }
      const open = MATH_OPEN.exec(line);
      const end = open ? lines.findIndex((candidate, at) => at > index && MATH_CLOSE.test(candidate)) : -1;
      if (open && end > 0) {
        out.push(hold(blockHtml([open[1]!, ...lines.slice(index + 1, end)].join('\n'))));
        index = end;
        continue;
      }
      out.push(line);
    }
    return out.join('\n');
  });
  const withInline = mapOutsideFences(withBlocks, (run) =>
    mapOutsideCodeSpans(run, (part) =>
      part.replace(INLINE_MATH, (whole, slashes: string, latex: string) => {
        if (latex.trim() === '' || latex !== latex.trim()) return whole;
        const html = `<span class="tiptap-mathematics-render" data-type="inline-math" data-latex="${escapeAttribute(latex)}">${renderMath(latex, false)}</span>`;
        return slashes + hold(html);
      }),
    ),
  );
  return { text: withInline, rendered };
}

function restoreMath(html: string, rendered: string[]): string {
  return html.replace(/(<p>)?@@MENDREL_MATH_BLOCK_(\d+)@@(<\/p>)?/g, (whole, open?: string, index?: string, close?: string) => {
    const math = rendered[Number(index)];
    if (math === undefined) return whole;
    const isBlock = math.startsWith('<div');
    if (isBlock && open && close) return math;
    return (open ?? '') + math + (close ?? '');
  });
}

function markFootnoteReferences(html: string): string {
  const seen = new Set<string>();
  return html.replace(/<a\b([^>]*)\bhref="#mendrel-fn-(?!ref-)([^"]+)"([^>]*)>/g, (_, before: string, id: string, after: string) => {
    const rest = `${before} ${after}`.replace(/\s(?:id|data-footnote-ref)="[^"]*"/g, '');
    const classMatch = /\sclass="([^"]*)"/.exec(rest);
    const classes = new Set((classMatch?.[1] ?? '').split(/\s+/).filter(Boolean));
    classes.add('footnote-ref');
    const others = rest
      .replace(/\sclass="[^"]*"/, '')
      .replace(/\s+/g, ' ')
      .trim();
    const idAttribute = seen.has(id) ? '' : ` id="mendrel-fnref-${id}"`;
    seen.add(id);
    return `<a href="#mendrel-fn-${id}"${idAttribute} class="${[...classes].join(' ')}" data-footnote-ref="true"${others ? ` ${others}` : ''}>`;
  });
}

function wrapTables(html: string): string {
  return html.replace(/<table\b[\s\S]*?<\/table>/g, (table) =>
    table.includes('markdown-table-wrapper') ? table : `<div class="markdown-table-wrapper">${table}</div>`,
  );
}

/** The sanitised HTML of a Markdown text in the dialect. */
export function markdownToHtml(markdown: string): string {
  const prepared = markHighlights(attempt(prepareMarkdownForEditor, markdown));
  let math: MathPass = { text: prepared, rendered: [] };
  try {
    math = replaceMath(prepared);
  } catch {
    // Math stays as text.
  }
  const rendered = restoreMath(plainMarked.parse(math.text) as string, math.rendered);
  return sanitizeHtml(wrapTables(markFootnoteReferences(rendered)));
}

// Plain text.

function tokenText(token: Token): string {
  switch (token.type) {
    case 'space':
      return '';
    case 'hr':
    case 'br':
      return '\n';
    case 'code':
    case 'codespan':
    case 'image':
      return token.text as string;
    case 'link':
      return token.tokens ? inlineText(token.tokens) : (token.text as string);
    case 'list':
      return (token.items as Token[]).map(tokenText).join('\n');
    case 'list_item':
      return token.tokens ? blockText(token.tokens) : (token.text as string);
    case 'table': {
      const cells = (row: { tokens: Token[] }[]) => row.map((cell) => inlineText(cell.tokens)).join('\t');
      return [cells(token.header as { tokens: Token[] }[]), ...(token.rows as { tokens: Token[] }[][]).map(cells)].join('\n');
    }
    default:
      return 'tokens' in token && token.tokens ? inlineText(token.tokens) : ((token as { text?: string }).text ?? '');
  }
}

function inlineText(tokens: Token[]): string {
  return tokens.map(tokenText).join('');
}

function blockText(tokens: Token[]): string {
  return tokens
    .map(tokenText)
    .join('\n')
    .replace(/\n{3,}/g, '\n\n');
}

function textualFallback(markdown: string): string {
  return markdown
    .replace(/^ {0,3}(?:`{3,}|~{3,}).*$\n?/gm, '')
    .replace(/`+([^`]*)`+/g, '$1')
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/^\s*(?:#{1,6}\s+|>\s?|[-*+]\s+|\d+[.)]\s+)/gm, '')
    .replace(/[*_~]{1,3}/g, '');
}

function normalisePlainText(text: string): string {
  return text
    .replace(/\r\n?/g, '\n')
    .replace(/[ \t]+\n/g, '\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

/** The plain text of a Markdown text: what a user would expect to paste as text. */
export function markdownToPlainText(markdown: string): string {
  if (markdown.trim() === '') return '';
  let text = '';
  try {
    text = blockText(plainMarked.lexer(markdown));
  } catch {
    text = '';
  }
  if (text.trim() === '') text = textualFallback(markdown);
  return normalisePlainText(text);
}
