// The rendered editor's own logic over a real editor in jsdom: offsets through markers, the
// slash menu's query and items, typed tables, diagrams found in code, and media kinds.
import { describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { markdownToDocument, serializeEditorMarkdown } from '../markdown';
import { editorWith } from './testEditor';
import { markdownSelectionRange, positionAtMarkdownOffset } from './markdownOffsets';
import { matchingItems, slashCommandItems, slashQueryAt } from './slashMenu';
import { pipeRowCells } from './tables';
import { normaliseDiagrams } from './diagrams';
import { MediaSizeLimits, guessMimeType, mediaKind } from './mediaIntake';
import { grammarFor, loadHighlighter, tokenize } from './codeHighlight';

const read = (current: Editor) => (text: string) => markdownToDocument(text, 'editor-content-sync', current.schema);

describe('Markdown offsets', () => {
  const markdown = '# Title here\n\nSome **bold** text\n\n- item one\n- item two';

  it.each([
    ['inside a heading', markdown.indexOf('here')],
    ['inside bold text', markdown.indexOf('old')],
    ['at the start of a heading line', 0],
    ['inside a list item', markdown.indexOf('two')],
  ])('maps an offset %s to the document and back', (_what, offset) => {
    const current = editorWith(markdown);
    const position = positionAtMarkdownOffset(markdown, offset, current.state.doc, read(current));
    expect(position).not.toBeNull();
    current.view.dispatch(current.state.tr.setSelection(TextSelection.near(current.state.doc.resolve(position!))));
    const back = markdownSelectionRange(current.state, serializeEditorMarkdown)!.from;
    // Syntax before the text ("# ") is skipped over; the text itself lands where it was.
    expect(markdown.slice(back)).toBe(markdown.slice(Math.max(offset, back)));
  });

  it.each([' and', ' text'])('finds the caret after "%s" in a block kept in forms of its own, not the writer\'s', (word) => {
    const own = 'Some __bold__ and $5 http://a.example/x text here.\n\nNext __one__.\n';
    const current = editorWith(own);
    let caret = 0;
    current.state.doc.descendants((node, position) => {
      if (node.isText && node.text!.includes(word)) caret = position + node.text!.indexOf(word) + word.length;
      return caret === 0;
    });
    current.view.dispatch(current.state.tr.setSelection(TextSelection.create(current.state.doc, caret)));
    const { from } = markdownSelectionRange(current.state, serializeEditorMarkdown)!;
    expect(serializeEditorMarkdown(current.state.doc)).toBe(own);
    expect(own.slice(0, from).endsWith(word)).toBe(true);
  });

  it('gives up on an offset inside a link target rather than read a changed document', () => {
    const link = '[link](https://a.example/long/path)';
    const current = editorWith(link);
    const position = positionAtMarkdownOffset(link, link.indexOf('long'), current.state.doc, read(current));
    expect(position).toBeNull();
  });
});

describe('slash menu', () => {
  it.each([
    ['/ta', ['Table']],
    ['/', ['Mermaid Diagram', 'Table', 'Code Block']],
    ['text /mer', ['Mermaid Diagram']],
    ['a/m', null],
    ['/zz', []],
  ])('typing "%s" offers %j', (typed, labels) => {
    const current = editorWith(typed);
    current.commands.setTextSelection(current.state.doc.content.size - 1);
    const query = slashQueryAt(current.state);
    if (labels === null) {
      expect(query).toBeNull();
      return;
    }
    expect(matchingItems(slashCommandItems({ filePath: '' }), query!.query).map((item) => item.label)).toEqual(labels);
  });
});

describe('typed pipe rows', () => {
  it.each([
    ['| a | b |', ['a', 'b']],
    ['| a \\| b | c |', ['a | b', 'c']],
    ['| a | |', null],
    ['| a |', null],
    ['a | b', null],
  ])('%s', (text, cells) => {
    expect(pipeRowCells(text)).toEqual(cells);
  });
});

describe('diagrams found in code', () => {
  it.each([
    ['a code block given the language mmd', 'graph TD\nA-->B', 'mmd'],
    ['a code block without a language that starts with flowchart', 'flowchart LR\nA-->B', null],
  ])('%s becomes a diagram', (_what, code, language) => {
    const current = editorWith('```js\n' + code + '\n```');
    current.view.dispatch(current.state.tr.setNodeMarkup(0, undefined, { language }));
    const tr = normaliseDiagrams(current.state);
    expect(tr?.doc.firstChild?.type.name).toBe('mendrelMermaid');
    expect(serializeEditorMarkdown(tr!.doc)).toMatch(new RegExp('^```mermaid\n' + code + '\n```'));
  });

  it('leaves other code alone', () => {
    expect(normaliseDiagrams(editorWith('```ts\nlet a = 1;\n```').state)).toBeNull();
  });
});

describe('media kinds', () => {
  it.each([
    ['image/png', 'shot.png', 'image'],
    ['', 'song.ogg', 'audio'],
    ['', 'clip.webm', 'audio'],
    ['video/webm', 'clip.webm', 'video'],
    ['', 'movie.mov', 'video'],
    ['application/pdf', 'paper.pdf', null],
  ])('%s %s is %s', (type, name, kind) => {
    expect(mediaKind(type, name)).toBe(kind);
  });

  it('guesses MIME types and keeps the size limits', () => {
    expect([
      guessMimeType('a.jpg'),
      guessMimeType('a.ico'),
      guessMimeType('a.ogg'),
      guessMimeType('a.ogv'),
      guessMimeType('a.txt'),
    ]).toEqual(['image/jpeg', 'image/x-icon', 'audio/ogg', 'video/ogg', 'application/octet-stream']);
    expect(MediaSizeLimits).toEqual({ image: 20 * 1024 * 1024, audio: 50 * 1024 * 1024, video: 200 * 1024 * 1024 });
  });
});

describe('code highlighting', () => {
  it('highlights "ts" as TypeScript, the first time too, and leaves "ruby" plain', async () => {
    const highlighter = await loadHighlighter();
    expect(grammarFor(' TS ')).toBe('typescript');
    expect(grammarFor('ruby')).toBeNull();
    const tokens = tokenize(highlighter, 'typescript', 'const answer: number = 42; // why');
    const text = 'const answer: number = 42; // why';
    const of = (category: string) =>
      tokens.filter((token) => token.category === category).map((token) => text.slice(token.from, token.to).trim());
    expect(of('keyword')).toEqual(expect.arrayContaining(['const', 'number']));
    expect(of('comment').join('')).toContain('why');
  }, 30_000); // Shiki's grammars load and compile first
});
