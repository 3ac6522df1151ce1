// A rendered editor over Markdown for tests, with every extension, destroyed after each test.
import { afterEach } from 'vitest';
import { Editor, type Content } from '@tiptap/core';
import { markdownToDocument } from '../markdown';
import { renderedEditorExtensions } from './extensions';

const open: Editor[] = [];
afterEach(() => {
  for (const editor of open.splice(0)) editor.destroy();
});

export function editorWith(markdown: string): Editor {
  const editor = new Editor({
    extensions: renderedEditorExtensions(() => ({ filePath: '/notes/a.md' })),
    onBeforeCreate: ({ editor: created }) => {
      created.options.content = markdownToDocument(markdown, 'editor-initial-content', created.schema) as unknown as Content;
    },
  });
  open.push(editor);
  return editor;
}
