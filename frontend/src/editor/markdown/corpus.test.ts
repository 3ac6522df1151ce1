// The dialect over real Markdown nobody here wrote: every README and other .md file the
// installed packages ship. Every file loads, writing is stable after one pass, and the
// dialect's own parser renders the written text as it renders the original; a document nobody
// changed is written back as the very text it was read from, and one with a word typed in reads
// back as typed.
/// <reference types="node" />
import { fileURLToPath } from 'node:url';
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, test } from 'vitest';
import type { Node } from '@tiptap/pm/model';
import { Transform } from '@tiptap/pm/transform';
import { decodeHTML } from 'entities';
import { createDialectParser } from './parser';
import { markdownToDocument, serializeEditorMarkdown, serializeInWriterForms } from '.';

const root = fileURLToPath(new URL('../../../node_modules', import.meta.url));

function markdownFiles(folder: string): string[] {
  const found: string[] = [];
  for (const entry of readdirSync(folder, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) found.push(...markdownFiles(path));
    else if (entry.isFile() && /\.md$/i.test(entry.name)) found.push(path);
  }
  return found;
}

const parser = createDialectParser();
const escape = (text: string) => parser.utils.escapeHtml(text);
parser.renderer.rules.math_inline = (tokens, index) => `<span class="math">${escape(tokens[index]!.content)}</span>`;
parser.renderer.rules.math_block = (tokens, index) => `<div class="math">${escape(tokens[index]!.content)}</div>`;
parser.renderer.rules.emoji = (tokens, index) => `:${tokens[index]!.content}:`;

/** HTML compared without the differences the dialect's writing form makes on purpose. */
function comparable(markdown: string): string {
  return parser
    .render(markdown)
    .replace(/<li>\s*<p>([\s\S]*?)<\/p>/g, '<li>$1') // tight and loose lists
    .replace(/<\/p>\s*<\/li>/g, '</li>')
    .replace(/<(\/?)(?:b|strong)>/g, '<$1strong>')
    .replace(/<(\/?)(?:i|em)>/g, '<$1em>')
    .replace(/<(\/?)(?:s|del|strike)>/g, '<$1del>')
    .replace(/<(strong|em|del)><a ([^>]*)>([^<]*)<\/a><\/\1>/g, '<a $2><$1>$3</$1></a>') // same nesting either way
    .replace(/<em><strong>((?:(?!<\/?(?:em|strong)>)[\s\S])*)<\/strong><\/em>/g, '<strong><em>$1</em></strong>') // bold italic either way
    .replace(/&#39;|&#x27;/g, "'")
    .replace(/&(?!(?:lt|gt|amp|quot);)[a-z]+;/gi, (entity) => decodeHTML(entity)) // written as the character
    .replace(/\u00a0/g, ' ')
    .replace(/&quot;/g, '"')
    .replace(/\s*<br\s*\/?>\s*/g, '<br>') // a hard break is written as two spaces and a line break
    .replace(/\s+/g, ' ')
    .replace(/\s*(<[^>]+>)\s*/g, '$1')
    .trim();
}

// Files whose rendering changes on writing, each with the reason.
const KNOWN_EXCEPTIONS: Record<string, string> = {
  // A callout is kept as its exact lines, but link reference definitions are not part of the
  // document: a reference-style link inside a callout loses its definition when written.
  'tough-cookie/README.md': 'reference-style link inside a callout',
  'eslint-plugin-import-x/README.md': 'reference-style link inside a callout',
  // Five blank lines between two blocks read as two empty paragraphs, and the second of two
  // empty paragraphs is written as a no-break space, which reads back as a paragraph.
  'cytoscape/README.md': 'a run of blank lines kept as empty paragraphs',
  'json5/README.md': 'a run of blank lines kept as empty paragraphs',
  // A paragraph after a code block in a tight list item is written after a blank line, which
  // makes the list loose: its items' text is wrapped in paragraphs.
  'ajv/README.md': 'a paragraph after a code block in a tight list item',
  // Bold around a superscript is written inside it, which looks the same.
  'flatted/README.md': 'bold written inside a superscript',
};

const files = markdownFiles(root);

describe('Markdown corpus', () => {
  test('there is a corpus', () => {
    expect(files.length).toBeGreaterThan(100);
  });

  test('every file loads, writes stably and renders the same', () => {
    const unstable: string[] = [];
    const different: string[] = [];
    for (const path of files) {
      const name = relative(root, path);
      // A byte-order mark is no content, which the parser would read as text before a first heading.
      const original = readFileSync(path, 'utf8').replace(/^\uFEFF/, '');
      const once = serializeInWriterForms(markdownToDocument(original, 'editor-initial-content'));
      const twice = serializeInWriterForms(markdownToDocument(once, 'editor-initial-content'));
      if (twice !== once) unstable.push(name);
      if (!(name in KNOWN_EXCEPTIONS) && comparable(once) !== comparable(original)) different.push(name);
    }
    expect(unstable).toEqual([]);
    expect(different).toEqual([]);
  }, 120_000); // about 4 s alone on a quiet machine; over a minute while the rest of the suite runs beside it on a busy one

  // Typed with the marks of the text around it, and as plain text inside formatted text.
  test.each([
    ['with the marks around it', true],
    ['without marks', false],
  ])(
    'a word typed %s in the middle of every file reads back as typed, and writes the same twice',
    (_, marked) => {
      const wrong: string[] = [];
      for (const path of files) {
        const doc = markdownToDocument(readFileSync(path, 'utf8').replace(/^\uFEFF/, ''), 'editor-initial-content');
        let typed: Node | null = null;
        doc.descendants((node, position) => {
          if (typed === null && position >= doc.content.size / 2 && node.isText) {
            typed = new Transform(doc).insert(position + 1, doc.type.schema.text('word', marked ? node.marks : [])).doc;
          }
          return typed === null;
        });
        if (typed === null) continue;
        const saved = serializeEditorMarkdown(typed);
        const reread = markdownToDocument(saved, 'editor-initial-content');
        if (serializeInWriterForms(reread) !== serializeInWriterForms(typed) || serializeEditorMarkdown(reread) !== saved) {
          wrong.push(relative(root, path));
        }
      }
      expect(wrong).toEqual([]);
    },
    120_000,
  );

  test('every file nobody changed is written back as it was read', () => {
    const rewritten = files.filter((path) => {
      const original = readFileSync(path, 'utf8').replace(/^\uFEFF/, '');
      return serializeEditorMarkdown(markdownToDocument(original, 'editor-initial-content')) !== original;
    });
    expect(rewritten.map((path) => relative(root, path))).toEqual([]);
  }, 120_000);
});
