import { describe, expect, test } from 'vitest';
import type { Node } from '@tiptap/pm/model';
import { dialectSchema as schema, markdownToDocument, serializeInWriterForms, serializeSelectionMarkdown } from '.';

const read = (markdown: string) => markdownToDocument(markdown, 'editor-initial-content');
// The writer's forms, as every block the user changes is written.
const write = (doc: Node) => serializeInWriterForms(doc);

/** Read, write, read again, write again: the second writing must equal the first. */
function roundTrip(markdown: string): string {
  const once = write(read(markdown));
  expect(write(read(once))).toBe(once);
  return once;
}

const nodeNames = (doc: Node) => {
  const names = new Set<string>();
  doc.descendants((node) => {
    names.add(node.type.name);
    node.marks.forEach((mark) => names.add(mark.type.name));
  });
  return names;
};

// [what, Markdown, written form (same as the Markdown when omitted), a node or mark it must read as]
const cases: [string, string, string | null, string][] = [
  ['paragraph', 'Plain text.', null, 'paragraph'],
  ['heading', '## Title', null, 'heading'],
  ['setext heading', 'Title\n=====', '# Title', 'heading'],
  ['blockquote', '> one\n>\n> two', null, 'blockquote'],
  ['bullet list', '* a\n* b', '- a\n- b', 'bulletList'],
  ['ordered list renumbered', '3. a\n3. b', '3. a\n4. b', 'orderedList'],
  ['nested list under a wide marker', '10. a\n    - b', null, 'listItem'],
  ['task list', '- [ ] a\n- [X] b', '- [ ] a\n- [x] b', 'taskItem'],
  ['adjacent bullet lists stay apart', '- a\n\n* b', null, 'bulletList'],
  ['code block', '```ts\nlet a = 1;\n```', null, 'codeBlock'],
  ['indented code becomes fenced', '    code', '```\ncode\n```', 'codeBlock'],
  ['fence inside a code block gets a longer fence', '````md\n```\ninner\n```\n````', null, 'codeBlock'],
  ['code block ending in an empty line', '```\ncode\n\n```', null, 'codeBlock'],
  ['thematic break', '***', '---', 'horizontalRule'],
  ['hard break', 'a\\\nb', 'a  \nb', 'hardBreak'],
  ['hard break after a soft break', 'a\n<br>b', 'a\n<br>b', 'hardBreak'],
  ['hard break before a soft break', 'a<br>\nb', 'a  \nb', 'hardBreak'],
  ['hard break before a space', 'a  \n&#32;b', null, 'hardBreak'],
  ['two hard breaks in a row', 'a<br>\n<br>\nb', 'a  \n<br>b', 'hardBreak'],
  ['hard break ending a paragraph', 'a <br/>\n\nb', 'a<br>\n\nb', 'hardBreak'],
  ['image', '![alt](a.png "Title")', null, 'image'],
  ['image path with spaces', '![alt](<my pic.png>)', null, 'image'],
  ['table', '| a | b |\n|:-|-:|\n| 1 | 2 |', '\n| a   | b   |\n| :--- | ---: |\n| 1   | 2   |\n', 'table'],
  ['pipe inside a table cell', '| a |\n|---|\n| x \\| y |', '\n| a      |\n| ------ |\n| x \\| y |\n', 'tableCell'],
  ['pipe in code inside a table cell', '| `a\\|b` |\n|---|', '\n| `a\\|b` |\n| ------ |\n', 'code'],
  ['block math', '$$\nE=mc^2\n$$', null, 'blockMath'],
  ['inline math', 'So $x^2$ here', null, 'inlineMath'],
  ['literal dollars stay text', 'Costs $5 and $6', 'Costs \\$5 and \\$6', 'paragraph'],
  ['emoji', 'Hi :smile:', null, 'emoji'],
  ['bold, italic, strike, code', '**b** _i_ ~~s~~ `c`', '**b** *i* ~~s~~ `c`', 'bold'],
  ['backtick inside inline code', '``a`b``', null, 'code'],
  ['underline', '<u>u</u> and ++v++', '++u++ and ++v++', 'underline'],
  ['highlight', '<mark>m</mark> and ==n==', '==m== and ==n==', 'highlight'],
  ['subscript and superscript', 'H<sub>2</sub>O x<sup>2</sup>', null, 'superscript'],
  ['link', '[text](https://a.example "T")', null, 'link'],
  ['link destination with spaces', '[a](<b c.md>)', null, 'link'],
  ['escaped heading marker', '\\# not a heading', null, 'paragraph'],
  ['escaped list number', '1\\. not a list', null, 'paragraph'],
  ['escaped bullet and break', '\\- item\n\n\\---', null, 'paragraph'],
  ['HTML special characters', 'a < b & c > d', 'a &lt; b &amp; c &gt; d', 'paragraph'],
  ['entity', 'a &copy; b', 'a © b', 'paragraph'],
  ['markdown punctuation escaped', 'a*b_c[d]~e', 'a\\*b\\_c\\[d\\]\\~e', 'paragraph'],
  ['dialect punctuation escaped', 'a \\=\\= b \\+\\+ c \\:smile:', 'a \\== b \\++ c \\:smile:', 'paragraph'],
  ['audio', '<audio src="a.mp3" title="A"></audio>', '<audio controls src="a.mp3"></audio>', 'mendrelAudio'],
  [
    'video',
    '<video src="v.mp4" width="320" poster="p.png"></video>',
    '<video controls src="v.mp4" poster="p.png" width="320"></video>',
    'mendrelVideo',
  ],
  [
    'iframe',
    '<iframe src="https://e.example/x"></iframe>',
    '<iframe src="https://e.example/x" width="720" height="405"></iframe>',
    'mendrelIframe',
  ],
  ['details block kept', '<details><summary>S</summary>\n\nBody\n\n</details>', null, 'mendrelHtmlBlock'],
  ['other HTML block kept', '<div align="center">\n  <img src="logo.png">\n</div>', null, 'mendrelHtmlBlock'],
  ['inline HTML kept', 'Press <kbd>Ctrl</kbd> now', null, 'mendrelHtmlInline'],
  ['callout', '> [!WARNING] Heads up\n> Be careful.', null, 'mendrelHtmlBlock'],
  ['callout without body', '> [!NOTE]', null, 'mendrelHtmlBlock'],
  ['diagram', '```mermaid\ngraph TD\n  A-->B\n```', null, 'mendrelMermaid'],
  ['diagram with tildes and mmd', '~~~mmd\ngraph TD\n~~~', '```mermaid\ngraph TD\n```', 'mendrelMermaid'],
  ['unclosed diagram fence stays code', '```mermaid\ngraph TD', '```mermaid\ngraph TD\n```', 'codeBlock'],
  ['diagram fence shown inside a code block', '````md\n```mermaid\ngraph TD\n```\n````', null, 'codeBlock'],
  ['callout shown inside a code block', '```\n> [!NOTE]\n```', null, 'codeBlock'],
  ['callout with a body inside a code block', '```\n> [!NOTE] x\n> body\n```', null, 'codeBlock'],
  ['blank lines in code beside a footnote', 'See[^a].\n\n```\na\n\n\n\nb\n```\n\n\n[^a]: A', null, 'codeBlock'],
  ['footnote-shaped link inside code', 'See[^a] and `[1](#mendrel-fn-x)`\n\n```\n[2](#mendrel-fn-y)\n```\n\n\n[^a]: A', null, 'code'],
  [
    'footnotes ordered by first reference',
    'See[^b] and[^a].\n\n[^a]: A note\n[^b]: B note\n  more',
    'See[^b] and[^a].\n\n\n[^b]: B note\n  more\n[^a]: A note',
    'link',
  ],
  ['footnote reference without definition', 'See[^x].', 'See\\[^x\\].', 'paragraph'],
  ['escaped footnote definition stays text', 'See \\[^1\\].\n\n\\[^1\\]: Not a note', null, 'paragraph'],
  ['empty paragraphs', 'a\n\n\n\nb\n\n\n\n&nbsp;\n\nc', null, 'paragraph'],
];

describe('Markdown round trip', () => {
  test.each(cases)('%s', (_, markdown, written, nodeName) => {
    expect(nodeNames(read(markdown)).has(nodeName)).toBe(true);
    expect(roundTrip(markdown)).toBe(written ?? markdown);
  });

  test('an empty document writes as the empty text', () => {
    expect(roundTrip('')).toBe('');
  });

  test.each([
    ['a body between blank lines', '<details><summary>S</summary>\n\nBody with **bold**\n\n- item\n\n</details>'],
    [
      'nested details',
      '<details><summary>A</summary>\n\n<details><summary>B</summary>\n\nInner\n\n</details>\n\nOuter\n\n</details>\n\nAfter',
    ],
  ])('details with %s read as one block, written as they were', (_, markdown) => {
    expect(read(markdown).firstChild!.type.name).toBe('mendrelHtmlBlock');
    expect(read(markdown).firstChild!.attrs.html).toMatch(/<\/details>$/);
    expect(roundTrip(markdown)).toBe(markdown);
  });

  test('an unclosed details start stays a block of its own', () => {
    expect(read('<details>\n\ntext').childCount).toBe(2);
    expect(roundTrip('<details>\n\ntext')).toBe('<details>\n\ntext');
  });

  test('a heading without content writes as nothing', () => {
    expect(write(schema.node('doc', null, [schema.node('heading', { level: 2 })]))).toBe('');
  });

  test('a heading holding a hard break is written as an HTML heading', () => {
    const heading = schema.node('heading', { level: 2 }, [
      schema.text('a', [schema.mark('bold')]),
      schema.node('hardBreak'),
      schema.text('b'),
    ]);
    expect(roundTrip(write(schema.node('doc', null, [heading])))).toBe('<h2><strong>a</strong><br>b</h2>');
  });

  test('an image keeps its reference, never the resolved URL', () => {
    const image = schema.node('image', { src: 'pics/a b.png', resolvedSrc: 'http://mendrel-asset.localhost/asset?x', alt: 'A' });
    expect(write(schema.node('doc', null, [schema.node('paragraph', null, [image])]))).toBe('![A](<pics/a b.png>)');
  });

  test('a table without header cells writes an empty header line', () => {
    const cell = (text: string) => schema.node('tableCell', null, [schema.node('paragraph', null, [schema.text(text)])]);
    const table = schema.node('table', null, [schema.node('tableRow', null, [cell('a'), cell('b')])]);
    expect(write(schema.node('doc', null, [table]))).toBe('\n|     |     |\n| --- | --- |\n| a   | b   |\n');
  });

  test('AI blocks and marks are not written', () => {
    const marked = schema.text('answer', [schema.mark('mendrelAiGenerated', { provenanceId: 'p' })]);
    const block = schema.node('mendrelAiGeneratedBlock', { provenanceId: 'p' }, [schema.node('paragraph', null, [marked])]);
    expect(write(schema.node('doc', null, [block]))).toBe('answer');
  });

  test('marks keep blank edges outside their delimiters', () => {
    const doc = schema.node('doc', null, [
      schema.node('paragraph', null, [schema.text('a'), schema.text(' b ', [schema.mark('bold')]), schema.text('c')]),
    ]);
    expect(roundTrip(write(doc))).toBe('a **b** c');
  });

  // Between a letter and punctuation (a code span's backtick, a bracket) a delimiter neither opens nor closes.
  // Each part is its text, "/" and the names of its marks.
  test.each([
    ['plain text inside bold code', ['fo/bold code', 'word/', 'o/bold code'], '<strong>`fo`</strong>word<strong>`o`</strong>'],
    ['italic ending in code before a letter', ['x/', 'a/italic', 'b/italic code', 'y/'], 'x<em>a`b`</em>y'],
    ['bold punctuation between letters', ['x/', '(a)/bold', 'y/'], 'x<strong>(a)</strong>y'],
    ['strike around a link between letters', ['x/', 'a/strike link', 'y/'], 'x<s>[a](u)</s>y'],
    ['bold code between spaces', ['a /', 'c/bold code', ' b/'], 'a **`c`** b'],
  ])('%s reads back with its marks', (_, parts, written) => {
    const text = (part: string) => {
      const [content, names] = part.split('/');
      const marks = names!.split(' ').filter(Boolean);
      return schema.text(
        content!,
        marks.map((name) => schema.mark(name, name === 'link' ? { href: 'u' } : null)),
      );
    };
    const doc = schema.node('doc', null, [schema.node('paragraph', null, parts.map(text))]);
    expect(roundTrip(write(doc))).toBe(written);
    expect(read(written).eq(doc)).toBe(true);
  });

  test('a selection writes as Markdown, trimmed', () => {
    const doc = read('# Title\n\nSome **bold** text');
    expect(serializeSelectionMarkdown(doc, 0, doc.content.size)).toBe('# Title\n\nSome **bold** text');
    expect(serializeSelectionMarkdown(doc, 3, 3)).toBe('');
  });
});

describe('reading', () => {
  test('a callout reads as a section with its type and title', () => {
    const html = read('> [!WARNING] Heads up\n> Be careful.').firstChild!.attrs.html as string;
    expect(html).toContain('data-callout-type="warning"');
    expect(html).toContain('<div class="callout-title">Heads up</div>');
    expect(read('> [!my_tip]').firstChild!.attrs.html).toContain('<div class="callout-title">My Tip</div>');
  });

  test.each(['===x===', 'a == b == c', 'C++ and C++', '*$5* and *$6*', '_$a_ and [$b](#c)'])(
    '%s reads without a mark or math',
    (markdown) => {
      const names = nodeNames(read(markdown));
      expect(['highlight', 'underline', 'inlineMath'].filter((name) => names.has(name))).toEqual([]);
    },
  );

  test('blank lines between link definitions make no empty paragraph; a run of them does', () => {
    const names = (markdown: string) => read(markdown).content.content.map((node) => (node.childCount > 0 ? 'text' : 'empty'));
    expect(names('a\n\n[x]: u\n\n[y]: v\n\n[z]: w\n\nb')).toEqual(['text', 'text']);
    expect(names('a\n\n[x]: u\n\n\n\nb')).toEqual(['text', 'empty', 'text']);
  });

  test('a callout inside a code block reads as its lines', () => {
    expect(read('```\n> [!NOTE] x\n> body\n```').firstChild!.textContent).toBe('> [!NOTE] x\n> body');
  });

  test('footnote references are numbered by first reference', () => {
    const doc = read('See[^b] and[^a].\n\n[^a]: A\n[^b]: B');
    const links: string[] = [];
    doc.descendants((node) => {
      const link = node.marks.find((mark) => mark.type.name === 'link');
      if (link) links.push(`${node.text}:${link.attrs.href as string}`);
    });
    expect(links).toEqual(['1:#mendrel-fn-b', '2:#mendrel-fn-a']);
  });

  test('media sources: relative paths wait for resolution, javascript: is no source', () => {
    const audio = read('<audio controls src="sounds/a%20b.mp3"></audio>').firstChild!;
    expect(audio.attrs).toMatchObject({ src: 'sounds/a%20b.mp3', resolvedSrc: null, title: 'a b.mp3', controls: true });
    expect(read('<audio src="javascript:alert(1)"></audio>').firstChild!.type.name).toBe('mendrelHtmlBlock');
  });
});
