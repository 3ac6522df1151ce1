// Text transforms around the Markdown parser: callouts, diagrams, footnotes and media tags
// become HTML sections before reading, and the sections go back to their Markdown after writing.
import { plainParser } from './parser';
import { decodeAttribute, encodeAttribute, escapeText } from './encoding';
import { findElements, replaceElements, type ElementSyntax } from './elements';
import { mapLinesOutsideFences, mapOutsideCodeSpans, mapOutsideFences } from './fences';
import { changeWithinLines, LineBuilder, mappedLines, mappedText, replaceInLines, type MappedLines } from './mappedLines';
import { sanitizeHtml } from './sanitize';
import { withoutByteOrderMark } from './textForm';

// A section must stay one HTML block for the parser, and a blank line would end it.
function oneLine(html: string): string {
  return html.replace(/\n/g, '&#10;');
}

function renderBlock(markdown: string): string {
  return plainParser.render(markdown).trim();
}

function renderInline(markdown: string): string {
  return plainParser.renderInline(markdown).trim();
}

// 1. Media tags: each audio or video element becomes a block of its own.
export const MEDIA_ELEMENT: ElementSyntax = {
  opening: /<(audio|video)\b/gi,
  tagEnd: '>',
  closing: (name) => `</${name}\\s*>`,
  flags: 'i',
  selfClosing: true,
};

function wrapMediaTags(text: MappedLines): MappedLines {
  return mapLinesOutsideFences(text, (run) =>
    replaceInLines(
      run,
      (joined) => findElements(joined, MEDIA_ELEMENT),
      (element) => {
        const trimmed = element.trim();
        return `<section data-mendrel-html-block="true" data-html="${encodeAttribute(trimmed)}">${sanitizeHtml(trimmed)}</section>`;
      },
    ),
  );
}

// 2. Callouts: "> [!TYPE] title" and the quote lines that follow.
const CALLOUT_HEADER = /^\s*>+\s*\[!([A-Za-z0-9_-]+)\]\s*(.*)$/;
const QUOTE_LINE = /^\s*>/;

export function defaultCalloutTitle(type: string): string {
  return type
    .split(/[-_]/)
    .filter((part) => part.length > 0)
    .map((part) => part[0]!.toUpperCase() + part.slice(1).toLowerCase())
    .join(' ');
}

function transformCallouts(text: MappedLines): MappedLines {
  return mapLinesOutsideFences(text, calloutsInRun);
}

function calloutsInRun(run: MappedLines): MappedLines {
  const { lines } = run;
  const out = new LineBuilder();
  for (let index = 0; index < lines.length; index += 1) {
    const header = CALLOUT_HEADER.exec(lines[index]!);
    if (!header) {
      out.keep(run, index);
      continue;
    }
    let end = index + 1;
    while (end < lines.length && QUOTE_LINE.test(lines[end]!)) end += 1;
    const original = lines.slice(index, end);
    const type = header[1]!.trim().toLowerCase();
    const givenTitle = header[2]!.trim();
    const title = givenTitle ? renderInline(givenTitle) : defaultCalloutTitle(header[1]!);
    const body = original
      .slice(1)
      .map((line) => line.replace(/^\s*>+\s?/, ''))
      .join('\n')
      .trim();
    const bodyHtml = body ? renderBlock(body) : '<p class="callout-content"></p>';
    out.replace(
      run,
      index,
      end,
      `<section class="callout" data-callout-type="${type}" data-mendrel-callout="true" data-mendrel-original-markdown="${encodeAttribute(original.join('\n'))}">` +
        oneLine(`<div class="callout-title">${title}</div><div class="callout-body">${bodyHtml}</div>`) +
        '</section>',
    );
    index = end - 1;
  }
  return out.result();
}

/** The callout section a text reads as when the whole text is one callout, else null. */
export function calloutSection(text: string): string | null {
  const transformed = mappedText(transformCallouts(mappedLines(text)));
  return /^<section class="callout"[^\n]*<\/section>$/.test(transformed) ? transformed : null;
}

// 3. Diagram fences: ```mermaid (or ~~~ / mmd) with a closing fence.
const DIAGRAM_OPEN = /^ {0,3}(`{3}|~{3})\s*(?:mermaid|mmd)\s*$/i;

export function mermaidSection(code: string, originalMarkdown: string): string {
  return (
    `<section class="mendrel-mermaid-block" data-mendrel-mermaid="true" data-mermaid-code="${encodeAttribute(code)}" data-mendrel-original-markdown="${encodeAttribute(originalMarkdown)}">` +
    `<pre><code class="language-mermaid">${oneLine(escapeText(code))}</code></pre></section>`
  );
}

function transformDiagrams(text: MappedLines): MappedLines {
  const { lines } = text;
  const out = new LineBuilder();
  let openFence: string | null = null;
  // Per fence string, the line from which no closing line follows: searched to the end once.
  const unclosedFrom = new Map<string, number>();
  for (let index = 0; index < lines.length; index += 1) {
    const line = lines[index]!;
    const open = DIAGRAM_OPEN.exec(line);
    if (open && openFence === null && index < (unclosedFrom.get(open[1]!) ?? Infinity)) {
      const close = new RegExp(`^ {0,3}${open[1] === '```' ? '```' : '~~~'}\\s*$`);
      let end = index + 1;
      while (end < lines.length && !close.test(lines[end]!)) end += 1;
      if (end === lines.length) unclosedFrom.set(open[1]!, index);
      else {
        // A blank line after it keeps a following line out of the section's HTML block.
        out.replace(text, index, end + 1, mermaidSection(lines.slice(index + 1, end).join('\n'), lines.slice(index, end + 1).join('\n')));
        out.add('', text.to[end]!, text.to[end]!);
        index = end;
        continue;
      }
    }
    // Other fences are tracked so that a diagram fence shown inside a code block stays code.
    const fence = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (fence) {
      if (openFence === null) openFence = fence[1]![0]!;
      else if (fence[1]![0] === openFence) openFence = null;
    }
    out.keep(text, index);
  }
  return out.result();
}

// 4. Footnotes: definitions move into one section at the end; references become links.
const DEFINITION_START = /^ {0,3}\[\^([^\]\n]+)\]:[ \t]?(.*)$/;

interface FootnoteDefinition {
  id: string;
  lines: string[];
}

function takeDefinitions(text: MappedLines): { rest: MappedLines; definitions: FootnoteDefinition[] } {
  const definitions: FootnoteDefinition[] = [];
  const rest = mapLinesOutsideFences(text, (run) => {
    const { lines } = run;
    const kept = new LineBuilder();
    for (let index = 0; index < lines.length; index += 1) {
      const start = DEFINITION_START.exec(lines[index]!);
      if (!start) {
        kept.keep(run, index);
        continue;
      }
      const definition: FootnoteDefinition = { id: start[1]!, lines: [start[2]!] };
      let end = index + 1;
      let pendingBlank: number[] = [];
      while (end < lines.length) {
        const line = lines[end]!;
        if (line.trim() === '') pendingBlank.push(end);
        else if (/^(?: {2,}|\t)/.test(line)) {
          definition.lines.push(...pendingBlank.map(() => ''), line.replace(/^(?: {2,}|\t)/, ''));
          pendingBlank = [];
        } else break;
        end += 1;
      }
      definitions.push(definition);
      for (const blank of pendingBlank) kept.keep(run, blank, '');
      index = end - 1;
    }
    return kept.result();
  });
  return { rest, definitions };
}

/** `text.replace(/\n{3,}/g, '\n\n')`, line by line: a run of empty lines keeps only its first ones. */
function foldBlankLines(text: MappedLines): MappedLines {
  const { lines } = text;
  const out = new LineBuilder();
  for (let index = 0; index < lines.length;) {
    if (lines[index] !== '') {
      out.keep(text, index);
      index += 1;
      continue;
    }
    let end = index;
    while (end < lines.length && lines[end] === '') end += 1;
    const edges = (index > 0 ? 1 : 0) + (end < lines.length ? 1 : 0);
    const lineBreaks = end - index - 1 + edges;
    out.keepRange(text, index, lineBreaks >= 3 ? index + 3 - edges : end);
    index = end;
  }
  return out.result();
}

const FOOTNOTE_REFERENCE = /(^|[^[])\[\^([^\]\n]+)\]/g;

/** The footnotes of a whole document: each label's definition, and its number in order of first reference. */
export interface FootnoteScope {
  byId: Map<string, FootnoteDefinition>;
  numbers: Map<string, number>;
}

function definitionsById(definitions: FootnoteDefinition[]): Map<string, FootnoteDefinition> {
  const byId = new Map<string, FootnoteDefinition>();
  for (const definition of definitions) if (!byId.has(definition.id)) byId.set(definition.id, definition);
  return byId;
}

/** References to defined labels become links; a label gets its number at its first reference. */
function linkReferences(rest: MappedLines, byId: Map<string, FootnoteDefinition>, numbers: Map<string, number>): MappedLines {
  return mapLinesOutsideFences(rest, (run) =>
    changeWithinLines(foldBlankLines(run), (folded) =>
      mapOutsideCodeSpans(folded, (part) =>
        part.replace(FOOTNOTE_REFERENCE, (whole, before: string, label: string) => {
          if (label.trim() === '' || !byId.has(label)) return whole;
          if (!numbers.has(label)) numbers.set(label, numbers.size + 1);
          return `${before}[${numbers.get(label)}](#mendrel-fn-${encodeURIComponent(label)})`;
        }),
      ),
    ),
  );
}

/**
 * Footnote definitions move into one section at the end of the text and references become links.
 * A part of a longer document is read within that document's `scope`: its references find the
 * definitions wherever they are, and are numbered as in the whole.
 */
function transformFootnotes(text: MappedLines, scope?: FootnoteScope): MappedLines {
  const { rest, definitions } = takeDefinitions(text);
  if (definitions.length === 0 && !scope?.byId.size) return text;
  const numbers = scope?.numbers ?? new Map<string, number>();
  const body = linkReferences(rest, scope?.byId ?? definitionsById(definitions), numbers);
  if (definitions.length === 0) return body;
  const local = definitionsById(definitions);
  const ordered = [
    ...[...numbers.keys()].filter((id) => local.has(id)).map((id) => local.get(id)!),
    ...[...local.values()].filter((definition) => !numbers.has(definition.id)),
  ];
  const items = ordered.map((definition) => {
    const id = encodeURIComponent(definition.id);
    const backLink = `<a class="footnote-backref" href="#mendrel-fnref-${id}" aria-label="Back to reference">↩</a>`;
    let content = renderBlock(definition.lines.join('\n').trim());
    const lone = /^<p>([\s\S]*)<\/p>$/.exec(content);
    if (lone && !lone[1]!.includes('<p>')) content = lone[1]!;
    content = content.endsWith('</p>') ? `${content.slice(0, -4)} ${backLink}</p>` : `${content} ${backLink}`;
    return `<li id="mendrel-fn-${id}">${content}</li>`;
  });
  const original = ordered
    .map((definition) => {
      const [first, ...more] = definition.lines;
      return [`[^${definition.id}]: ${first}`, ...more.map((line) => (line === '' ? '' : `  ${line}`))].join('\n');
    })
    .join('\n');
  // The body without its trailing white space, a blank line, and the section, which stands for no line of its own.
  const out = new LineBuilder();
  let end = body.lines.length;
  while (end > 1 && body.lines[end - 1]!.trimEnd() === '') end -= 1;
  out.keepRange(body, 0, end - 1);
  out.keep(body, end - 1, body.lines[end - 1]!.trimEnd());
  const last = text.to.at(-1) ?? 0;
  out.add('', last, last);
  out.add(
    `<section class="footnotes" data-mendrel-footnotes="true" data-mendrel-original-markdown="${encodeAttribute(original)}"><ol>${oneLine(items.join(''))}</ol></section>`,
    last,
    last,
  );
  return out.result();
}

function beforeFootnotes(text: string): MappedLines {
  return transformDiagrams(transformCallouts(wrapMediaTags(mappedLines(withoutByteOrderMark(text)))));
}

/** The footnotes of a whole text, for reading its parts one by one. */
export function footnoteScope(text: string): FootnoteScope {
  const { rest, definitions } = takeDefinitions(beforeFootnotes(text));
  const scope = { byId: definitionsById(definitions), numbers: new Map<string, number>() };
  linkReferences(rest, scope.byId, scope.numbers);
  return scope;
}

/** The reading transforms, each line of the result with the lines of `text` it stands for. */
export function prepareMarkdownLines(text: string, footnotes?: FootnoteScope): MappedLines {
  return transformFootnotes(beforeFootnotes(text), footnotes);
}

/** The reading transforms: what the Markdown reader parses. */
export function prepareMarkdownForEditor(text: string, footnotes?: FootnoteScope): string {
  return mappedText(prepareMarkdownLines(text, footnotes));
}

/** Labels of every place that loads Markdown into the rendered editor. */
export type MarkdownLoadContext =
  | 'editor-initial-content'
  | 'editor-content-sync'
  | 'context-menu-paste'
  | 'ai-provenance-preview'
  | 'ai-provenance-restore'
  | 'pasted-text-with-media'
  | 'pasted-mermaid-markdown'
  | 'pasted-markdown'
  | 'detached-export-editor';

/** The reading transforms; a failure is logged with its context and the text is returned unchanged. */
export function prepareMarkdownSafely(text: string, context: MarkdownLoadContext, footnotes?: FootnoteScope): string {
  return mappedText(prepareMarkdownLinesSafely(text, context, footnotes));
}

/** `prepareMarkdownSafely`, each line with the lines of `text` it stands for. */
export function prepareMarkdownLinesSafely(text: string, context: MarkdownLoadContext, footnotes?: FootnoteScope): MappedLines {
  try {
    return prepareMarkdownLines(text, footnotes);
  } catch (error) {
    const failure = error instanceof Error ? error : undefined;
    console.error('[Mendrel Markdown Transform Error]', {
      context,
      message: failure?.message || 'Unable to transform markdown for the editor.',
      stack: failure?.stack,
    });
    return mappedLines(text);
  }
}

// Writing transforms: the sections made above go back to the Markdown they came from.
/** A section whose start tag carries `flag`="true" and then `attribute`, up to the next closing section tag. */
function sectionWith(flag: string, attribute: string): { syntax: ElementSyntax; value: (tag: string) => string } {
  const pattern = new RegExp(`${flag}="true"[^>]*${attribute}="([^"]*)"`);
  return {
    syntax: { opening: /<(section)\b/g, tagEnd: '>', closing: () => '</section>', accept: (tag) => pattern.test(tag) },
    value: (tag) => pattern.exec(tag)![1]!,
  };
}

const CALLOUT_SECTION = sectionWith('data-mendrel-callout', 'data-mendrel-original-markdown');
const DIAGRAM_SECTION = sectionWith('data-mendrel-mermaid', 'data-mermaid-code');
const FOOTNOTES_SECTION = sectionWith('data-mendrel-footnotes', 'data-mendrel-original-markdown');
const FOOTNOTE_LINK = /\[(\d+)\]\(#mendrel-fn-([^)\s]+)\)/g;

export function diagramFence(code: string): string {
  return `\`\`\`mermaid\n${code.trimEnd()}\n\`\`\``;
}

/** Footnote links back to references; the same text inside code is code and stays. */
function restoreFootnoteReferences(text: string): string {
  return mapOutsideFences(text, (run) =>
    mapOutsideCodeSpans(run, (part) => part.replace(FOOTNOTE_LINK, (_, __: string, id: string) => `[^${decodeAttribute(id)}]`)),
  );
}

/** The writing transforms, applied to what the writer produced. */
export function restoreMarkdownFromEditor(text: string): string {
  const restore = (input: string, section: ReturnType<typeof sectionWith>, write: (value: string) => string) =>
    replaceElements(input, section.syntax, (element) => write(decodeAttribute(section.value(element.tag))));
  const sectionsRestored = restore(
    restore(text, CALLOUT_SECTION, (original) => original),
    DIAGRAM_SECTION,
    diagramFence,
  );
  return restore(restoreFootnoteReferences(sectionsRestored), FOOTNOTES_SECTION, (original) => `\n${original}`);
}
