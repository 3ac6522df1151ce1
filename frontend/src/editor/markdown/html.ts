// Markdown to sanitised HTML (clipboard, agent answers, export) and to plain text.
import katex from 'katex';
import type { Token } from 'markdown-it';
import { replaceElements, type ElementSyntax } from './elements';
import { escapeAttribute, escapeText } from './encoding';
import { createDialectParser, plainParser } from './parser';
import { sanitizeHtml } from './sanitize';
import { trimEndOf } from './textEdges';
import { prepareMarkdownForEditor } from './transforms';

function renderMath(latex: string, displayMode: boolean): string {
  try {
    return katex.renderToString(latex, { displayMode, strict: 'ignore', throwOnError: false, trust: false });
  } catch {
    return escapeText(latex);
  }
}

// The dialect's own reader renders: math through KaTeX, emoji as written, tasks with a checkbox.
const htmlParser = createDialectParser();
htmlParser.renderer.rules.math_inline = (tokens, index) => {
  const latex = tokens[index]!.content;
  return `<span class="tiptap-mathematics-render" data-type="inline-math" data-latex="${escapeAttribute(latex)}">${renderMath(latex, false)}</span>`;
};
htmlParser.renderer.rules.math_block = (tokens, index) => {
  const latex = tokens[index]!.content;
  return `<div class="tiptap-mathematics-render" data-type="block-math" data-latex="${escapeAttribute(latex)}"><div class="block-math-inner">${renderMath(latex, true)}</div></div>\n`;
};
htmlParser.renderer.rules.emoji = (tokens, index) => `:${escapeText(tokens[index]!.content)}:`;
htmlParser.renderer.rules.list_item_open = (tokens, index, options, _env, self) => {
  const checked = (tokens[index]!.meta as { checked?: boolean } | null)?.checked;
  const item = self.renderToken(tokens, index, options);
  return checked === undefined ? item : `${item}<input${checked ? ' checked=""' : ''} disabled="" type="checkbox"> `;
};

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

const TABLE: ElementSyntax = { opening: /<(table)\b/g, closing: () => '</table>' };

function wrapTables(html: string): string {
  return replaceElements(html, TABLE, ({ text: table }) =>
    table.includes('markdown-table-wrapper') ? table : `<div class="markdown-table-wrapper">${table}</div>`,
  );
}

/** The sanitised HTML of a Markdown text in the dialect. */
export function markdownToHtml(markdown: string): string {
  let prepared = markdown;
  try {
    prepared = prepareMarkdownForEditor(markdown);
  } catch {
    // Read as it is.
  }
  return sanitizeHtml(wrapTables(markFootnoteReferences(htmlParser.render(prepared))));
}

// Plain text: each block's text; blocks of the top level apart by a blank line, the parts of
// one (list items, table rows) on lines of their own, table cells apart by a tab.

function inlineText(tokens: Token[]): string {
  return tokens
    .map((token) => {
      if (token.type === 'image') return inlineText(token.children ?? []);
      if (token.type === 'softbreak' || token.type === 'hardbreak') return '\n';
      return token.content;
    })
    .join('');
}

function blockText(tokens: Token[]): string {
  const parts: { text: string; block: number }[] = [];
  let block = 0;
  let row: string[] | null = null;
  for (const token of tokens) {
    if (token.level === 0 && token.nesting >= 0) block += 1;
    if (token.type === 'tr_open') row = [];
    else if (token.type === 'tr_close' && row) {
      parts.push({ text: row.join('\t'), block });
      row = null;
    } else if (token.type === 'inline') {
      const text = inlineText(token.children ?? []);
      if (row) row.push(text);
      else parts.push({ text, block });
    } else if (token.type === 'fence' || token.type === 'code_block') parts.push({ text: token.content.replace(/\n$/, ''), block });
    else if (token.type === 'hr') parts.push({ text: '', block });
    else if (token.type === 'html_block') parts.push({ text: token.content.trim(), block });
  }
  return parts
    .map((part, index) => (index === 0 ? '' : part.block === parts[index - 1]!.block ? '\n' : '\n\n') + part.text)
    .join('')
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
    .split('\n')
    .map((line, index, lines) => (index < lines.length - 1 ? trimEndOf(line, ' \t') : line))
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

/** The plain text of a Markdown text: what a user would expect to paste as text. */
export function markdownToPlainText(markdown: string): string {
  if (markdown.trim() === '') return '';
  let text = '';
  try {
    text = blockText(plainParser.parse(markdown, {}));
  } catch {
    text = '';
  }
  if (text.trim() === '') text = textualFallback(markdown);
  return normalisePlainText(text);
}
