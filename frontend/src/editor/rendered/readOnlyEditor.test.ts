// @vitest-environment jsdom
// The export's detached editor draws a document an editor already holds as it draws its Markdown.
import { describe, expect, it } from 'vitest';
import { createReadOnlyEditor } from './readOnlyEditor';
import { editorWith } from './testEditor';

const MARKDOWN = '# Title\n\nSome **bold** and `code`.\n\n- one\n- [two](https://example.com)\n\n```ts\nconst a = 1;\n```\n';

describe('the detached editor', () => {
  it('draws a document taken from another editor as it draws the same Markdown', () => {
    const held = editorWith(MARKDOWN).state.doc;
    const fromMarkdown = createReadOnlyEditor(document.body.appendChild(document.createElement('div')), MARKDOWN, '/notes/a.md');
    const fromDocument = createReadOnlyEditor(document.body.appendChild(document.createElement('div')), held, '/notes/a.md');
    expect(fromDocument.state.doc.toJSON()).toEqual(held.toJSON());
    expect(fromDocument.view.dom.innerHTML).toBe(fromMarkdown.view.dom.innerHTML);
    fromMarkdown.destroy();
    fromDocument.destroy();
  });
});
