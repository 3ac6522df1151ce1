// The rendered editor built on a given element, not editable: an export draws a
// document that no editor shows through it.
import './rendered-editor.css';
import { Editor, type Content } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { markdownToDocument, readMarkdown } from '../markdown';
import { renderedEditorExtensions } from './extensions';

/**
 * The editor with its usual extensions, showing `source`: Markdown, or a document an editor
 * already holds, which is taken as it is. Media and math handlers do nothing. Destroy it when done.
 */
export function createReadOnlyEditor(element: HTMLElement, source: string | PmNode, filePath: string): Editor {
  const editor = new Editor({
    element: null,
    extensions: renderedEditorExtensions(() => ({ filePath })),
    editable: false,
    injectCSS: false,
    editorProps: { attributes: { class: 'mendrel-prosemirror' } },
    onBeforeCreate: ({ editor: created }) => {
      let doc;
      if (typeof source !== 'string') doc = created.schema.nodeFromJSON(source.toJSON());
      else {
        try {
          doc = markdownToDocument(source, 'detached-export-editor', created.schema);
        } catch {
          doc = readMarkdown(source, created.schema);
        }
      }
      // A document node is taken as it is; the type names only JSON and HTML.
      created.options.content = doc as unknown as Content;
    },
  });
  editor.mount(element);
  return editor;
}
