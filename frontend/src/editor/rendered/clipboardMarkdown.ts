// Copy and cut put the selection on the clipboard as Markdown, as text and as Markdown proper,
// with its HTML beside it for programs that take formatted text.
import { Extension } from '@tiptap/core';
import { Plugin } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { markdownToHtml, serializeSelectionMarkdown } from '../markdown';

const MARKDOWN_TYPES = ['text/plain', 'text/markdown', 'text/x-markdown'];

/** Writes the selection's Markdown into the event's clipboard; false leaves the copy to the editor's own. */
export function copySelectionAsMarkdown(view: EditorView, event: ClipboardEvent): boolean {
  const { selection, doc } = view.state;
  const data = event.clipboardData;
  if (selection.empty || !data) return false;
  const markdown = serializeSelectionMarkdown(doc, selection.from, selection.to);
  if (markdown.trim() === '') return false;
  event.preventDefault();
  data.clearData();
  for (const type of MARKDOWN_TYPES) data.setData(type, markdown);
  data.setData('text/html', markdownToHtml(markdown));
  if (event.type === 'cut' && view.editable) view.dispatch(view.state.tr.deleteSelection().scrollIntoView().setMeta('uiEvent', 'cut'));
  return true;
}

export const ClipboardMarkdown = Extension.create({
  name: 'mendrelClipboardMarkdown',
  addProseMirrorPlugins: () => [
    new Plugin({ props: { handleDOMEvents: { copy: copySelectionAsMarkdown, cut: copySelectionAsMarkdown } } }),
  ],
});
