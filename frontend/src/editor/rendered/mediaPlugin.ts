// Pastes and drops into the rendered editor, and the resolution of the media references the
// document holds as it changes.
import type { Editor } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { markdownToDocument } from '../markdown';
import type { EditorServices } from './services';
import { attachMediaFiles, hydrateEditorAssets, mediaKind, nextUnresolvedMedia, unresolvedMedia, type MediaReference } from './mediaIntake';
import { transferFiles, handleMediaDrop } from './mediaDrops';
import { enteredEmbeddedImages, keepEmbeddedImage } from './embeddedImages';
import { insertMediaSource, mediaNodeForSource } from './mediaSources';
import { classifyPaste, loneLinkTarget, pastedText, type PasteAction } from './pasteIntake';

/** Inserts Markdown at the selection, read through the reading transforms under `label`. */
function insertPastedMarkdown(
  editor: Editor,
  text: string,
  label: 'pasted-markdown' | 'pasted-mermaid-markdown' | 'pasted-text-with-media',
): void {
  const doc = markdownToDocument(text, label, editor.schema);
  editor.chain().insertContent(doc.content.toJSON()).scrollIntoView().run();
}

function runPasteAction(editor: Editor, action: PasteAction, services: EditorServices): boolean {
  switch (action.kind) {
    case 'media':
      void insertMediaSource(editor, action.source, action.forceImage, null, services);
      return true;
    case 'link': {
      const link = editor.schema.marks.link!.create({ href: action.href });
      editor
        .chain()
        .insertContent({ type: 'text', text: action.href, marks: [link.toJSON()] })
        .scrollIntoView()
        .run();
      return true;
    }
    case 'markdown':
      insertPastedMarkdown(editor, action.text, action.label);
      return true;
    case 'html':
      editor.chain().insertContent(action.html).scrollIntoView().run();
      return true;
    case 'notice':
      if (action.text) editor.chain().insertContent({ type: 'text', text: action.text }).run();
      services.onToast?.({ type: 'info', title: action.title, description: action.description });
      return true;
    case 'default':
      return false;
  }
}

/** Pastes media files, with the clipboard's text before them; the text alone goes by `classifyPaste`. */
function handlePaste(editor: Editor, data: DataTransfer, services: EditorServices): boolean {
  const inCodeBlock = editor.state.selection.$from.parent.type.name === 'codeBlock';
  const markdown = data.getData('text/markdown') || data.getData('text/x-markdown') || null;
  const content = { html: data.getData('text/html'), markdown, plain: data.getData('text/plain'), inCodeBlock };
  const files = transferFiles(data).filter((file) => mediaKind(file.type, file.name) !== null);
  const address = files.length === 0 && !inCodeBlock ? loneLinkTarget(pastedText(content)) : null;
  if (address && linkSelection(editor, address)) return true;
  if (files.length > 0) {
    const text = pastedText(content);
    if (text !== '') {
      if (inCodeBlock)
        editor
          .chain()
          .insertContent({ type: 'text', text: `${text}\n\n` })
          .run();
      else insertPastedMarkdown(editor, `${text}\n\n`, 'pasted-text-with-media');
    }
    void attachMediaFiles(editor, files, null, services);
    return true;
  }
  const namesMedium = (source: string) => mediaNodeForSource(editor, source) !== null;
  return runPasteAction(editor, classifyPaste(content, namesMedium), services);
}

/** Links the selected text to a pasted address, as pasting a link over words does in other editors. */
function linkSelection(editor: Editor, href: string): boolean {
  const { selection } = editor.state;
  if (selection.empty || !selection.$from.sameParent(selection.$to) || !selection.$from.parent.isTextblock) return false;
  return editor.chain().setMark('link', { href }).run();
}

const unresolvedKey = new PluginKey<MediaReference[]>('mendrelUnresolvedMedia');

/**
 * Pastes and drops of files, images that only the page holds put where they last, and the
 * resolution of media references as the document changes. The references still to resolve are
 * kept as the document changes, so a keystroke does not look through the whole document for them.
 */
export function mediaIntakePlugin(editor: Editor, services: () => EditorServices): Plugin {
  let pending = 0;
  const hydrateSoon = () => {
    cancelAnimationFrame(pending);
    pending = requestAnimationFrame(() => {
      const wanted = unresolvedKey.getState(editor.state);
      if (wanted && wanted.length > 0) void hydrateEditorAssets(editor, services(), wanted);
    });
  };
  // Whatever reads the document in (the web view's own paste of an image, a pasted or dropped
  // data URL, a redo) brings such images; they are gathered as the edits apply.
  let entered = new Set<string>();
  return new Plugin<MediaReference[]>({
    key: unresolvedKey,
    state: {
      init: (_config, state) => unresolvedMedia(state.doc),
      apply: (tr, previous) => nextUnresolvedMedia(tr, previous),
    },
    appendTransaction: (transactions, _old, state) => {
      for (const src of enteredEmbeddedImages(transactions, state.doc)) entered.add(src);
      return null;
    },
    view: () => {
      hydrateSoon();
      return {
        update: (view, previous) => {
          if (view.state.doc === previous.doc) return;
          hydrateSoon();
          const sources = entered;
          entered = new Set();
          for (const src of sources) void keepEmbeddedImage(editor, src, services());
        },
        destroy: () => cancelAnimationFrame(pending),
      };
    },
    props: {
      handlePaste: (_view, event) => {
        if (!event.clipboardData || !handlePaste(editor, event.clipboardData, services())) return false;
        event.preventDefault();
        return true;
      },
      handleDrop: (_view, event, _slice, moved) => !moved && handleMediaDrop(editor, event as DragEvent, services()),
    },
  });
}
