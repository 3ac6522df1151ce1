// @vitest-environment jsdom
// Typing aids in a mounted editor: the fence hint and the slanted caret, and copy and cut as Markdown.
import { describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { serializeEditorMarkdown } from '../markdown';
import { copySelectionAsMarkdown } from './clipboardMarkdown';
import { editorWith } from './testEditor';

/** Puts the caret after the first occurrence of `text`, or selects it when `select` is set. */
function caretAfter(current: Editor, text: string, select = false): void {
  let at = -1;
  current.state.doc.descendants((node, position) => {
    if (at < 0 && node.isText && node.text!.includes(text)) at = position + node.text!.indexOf(text) + text.length;
    return at < 0;
  });
  const { doc } = current.state;
  current.view.dispatch(current.state.tr.setSelection(TextSelection.create(doc, select ? at - text.length : at, at)));
}

const slanted = (current: Editor) => [
  current.view.dom.getAttribute('data-mendrel-italic-caret'),
  current.view.dom.querySelectorAll('.mendrel-italic-caret').length,
];

describe('the fence hint and the slanted caret', () => {
  it.each([
    ['in italic text', 'a *slanted* word', 'slan', true],
    ['just after italic text', 'a *slanted* word', 'slanted', true],
    ['inside a quote', '> quoted words', 'quoted', true],
    ['in a fence line', '\\`\\`\\`ts', '```ts', true],
    ['in plain text', 'a **bold** word', 'bo', false],
  ])('%s: %s', (_where, markdown, after, italic) => {
    const current = editorWith(markdown);
    caretAfter(current, after);
    expect(slanted(current)).toEqual(italic ? ['true', 1] : [null, 0]);
  });

  it('with a selection the native caret stays', () => {
    const current = editorWith('a *slanted* word');
    caretAfter(current, 'slanted', true);
    expect(slanted(current)).toEqual([null, 0]);
  });

  it('marks a paragraph holding a bare fence line, and follows it as it is typed and changed', () => {
    const current = editorWith('first\n\n\\~~~\n\n> \\`\\`\\`');
    const hinted = () => [...current.view.dom.querySelectorAll('.mendrel-markdown-fence-hint')].map((node) => node.textContent);
    expect(hinted()).toEqual(['~~~']);
    caretAfter(current, 'first');
    current.view.dispatch(current.state.tr.insertText('\u0060\u0060\u0060js', 1, current.state.selection.from));
    expect(hinted()).toEqual(['```js', '~~~']);
    caretAfter(current, '~~~');
    current.view.dispatch(current.state.tr.insertText('!'));
    expect(hinted()).toEqual(['```js']);
  });
});

describe('copy and cut', () => {
  /** A copy or cut event over the selection; answers what it put on the clipboard. */
  function clipboardEvent(current: Editor, type: 'copy' | 'cut') {
    const data = new Map<string, string>();
    const clipboardData = { clearData: () => data.clear(), setData: (kind: string, value: string) => data.set(kind, value) };
    const event = { type, clipboardData, preventDefault: () => {} } as unknown as ClipboardEvent;
    return { taken: copySelectionAsMarkdown(current.view, event), data: Object.fromEntries(data) };
  }

  it('puts the selection on the clipboard as Markdown and HTML; cut removes it', () => {
    const current = editorWith('# Title\n\nSome **bold**\n\nrest');
    current.view.dispatch(current.state.tr.setSelection(TextSelection.create(current.state.doc, 1, 17)));
    const copied = clipboardEvent(current, 'copy');
    expect(copied.taken).toBe(true);
    expect(copied.data['text/markdown']).toBe('# Title\n\nSome **bold**');
    expect(copied.data['text/x-markdown']).toBe(copied.data['text/markdown']);
    expect(copied.data['text/plain']).toBe(copied.data['text/markdown']);
    expect(copied.data['text/html']).toMatch(/<h1[^>]*>Title<\/h1>\s*<p>Some <strong>bold<\/strong><\/p>/);
    expect(clipboardEvent(current, 'cut').taken).toBe(true);
    expect(serializeEditorMarkdown(current.state.doc).trim()).toBe('rest');
  });

  it("leaves an empty selection to the editor's own copy", () => {
    const current = editorWith('text');
    expect(clipboardEvent(current, 'copy')).toEqual({ taken: false, data: {} });
  });
});
