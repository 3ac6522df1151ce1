// A rendered editor over Markdown for tests, with every extension, destroyed after each test.
import { afterEach } from 'vitest';
import { Editor, type AnyExtension, type Content } from '@tiptap/core';
import { markdownToDocument } from '../markdown';
import { renderedEditorExtensions } from './extensions';

const open: { editor: Editor; host: HTMLElement | null }[] = [];
afterEach(() => {
  for (const { editor, host } of open.splice(0)) {
    editor.destroy();
    host?.remove();
  }
});

/** An editor of `markdown` with every extension, and `extra` ones the editor's host adds. */
export function editorWith(markdown: string, extra: AnyExtension[] = []): Editor {
  // In a DOM, on the page: inputs fire their change events only there.
  const host = typeof document === 'undefined' ? null : document.body.appendChild(document.createElement('div'));
  const editor = new Editor({
    element: host,
    extensions: [...renderedEditorExtensions(() => ({ filePath: '/notes/a.md' })), ...extra],
    onBeforeCreate: ({ editor: created }) => {
      created.options.content = markdownToDocument(markdown, 'editor-initial-content', created.schema) as unknown as Content;
    },
  });
  open.push({ editor, host });
  return editor;
}

/** A key press as the editor's keymaps read it; whether a handler took it. */
export function pressKey(editor: Editor, key: string, modifiers: KeyboardEventInit = {}): boolean {
  const event = new KeyboardEvent('keydown', { key, ...modifiers });
  return editor.view.someProp('handleKeyDown', (handle) => handle(editor.view, event)) ?? false;
}
