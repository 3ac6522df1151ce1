import './rendered-editor.css';
import { useEffect, useLayoutEffect, useRef } from 'react';
import { Editor, type Content } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { EditorState, TextSelection, type Transaction } from '@tiptap/pm/state';
import {
  inTextForm,
  markdownToDocument,
  markdownToPlainText,
  serializeEditorMarkdown,
  serializeSelectionMarkdown,
  readMarkdown,
  textFormOf,
  type MarkdownLoadContext,
  type TextForm,
} from '../markdown';
import type { EditorProps, RenderedEditorHandle } from '../handles';
import { renderedEditorExtensions } from './extensions';
import { BoundedPage } from './boundedPage';
import type { EditorServices } from './services';
import { markdownSelectionRange, positionAtMarkdownOffset } from './markdownOffsets';
import { SILENT_CHANGE } from './silentChange';
import { attachMediaFiles } from './mediaIntake';
import { watchMediaDrags } from './mediaDrops';
import { aiProvenanceRanges, buildProvenanceDocument, provenanceDocument, showsAiContent } from './aiProvenance';
import { currentSnapshot, NO_PROVENANCE_STATE, type DocJson, type ProvenanceState } from '../../agent/provenanceSnapshot';

export interface MarkdownEditorProps extends EditorProps, EditorServices {
  /** Registers the editor's handle while it is mounted; answers the function that removes it. */
  registerHandle?: (path: string, handle: RenderedEditorHandle) => () => void;
  /** Told at once on every user edit, before the Markdown is written (which waits for a pause). */
  onEditPending?: () => void;
  theme?: 'light' | 'dark';
}

/** After this long without an edit the Markdown is written out and handed to the owner. */
export const MARKDOWN_WRITE_DELAY_MS = 300;

/** How far the caret is kept from the scroll area's edges: 18 % of its height, within 32 to 96 px. */
export const caretMargin = (scrollAreaHeight: number): number => Math.min(96, Math.max(32, 0.18 * scrollAreaHeight));

const SCROLL_AREA = '.editor-pane-scroll, .editor-scroll-area';

/** The document a Markdown text reads as, with the tab's AI marks when its provenance applies. */
function readDocument(
  editor: Editor,
  markdown: string,
  context: MarkdownLoadContext,
  filePath: string,
  provenance: ProvenanceState = NO_PROVENANCE_STATE,
): PmNode {
  try {
    return provenanceDocument(editor.schema, markdown, provenance) ?? markdownToDocument(markdown, context, editor.schema);
  } catch (error) {
    console.error('[Mendrel Editor Content Sync Error]', describeError(filePath, error));
    return readMarkdown(markdown, editor.schema);
  }
}

function describeError(filePath: string, error: unknown) {
  return error instanceof Error ? { filePath, message: error.message, stack: error.stack } : { filePath, message: String(error) };
}

/** The class and attributes of the editor's root, which carries the page's theme. */
const rootAttributes = (theme: 'light' | 'dark') => ({ class: `mendrel-prosemirror theme-${theme}`, spellcheck: 'true' });

/** Replaces the whole document without reporting it or making it undoable. */
function loadDocument(editor: Editor, doc: PmNode, selectionAt: number | null): void {
  const tr = editor.state.tr.replaceWith(0, editor.state.doc.content.size, doc.content);
  tr.setMeta(SILENT_CHANGE, true).setMeta('addToHistory', false);
  if (selectionAt !== null) tr.setSelection(TextSelection.near(tr.doc.resolve(Math.min(selectionAt, tr.doc.content.size))));
  editor.view.dispatch(tr);
}

/** Puts the caret where Markdown offset `offset` of the document's `markdown` falls, and focuses. */
function placeCursorAtMarkdownOffset(editor: Editor, markdown: string, offset: number, provenance = NO_PROVENANCE_STATE): void {
  const { doc } = editor.state;
  const read = (text: string, marker: { offset: number; text: string }) =>
    provenanceDocument(editor.schema, text, provenance, marker) ?? markdownToDocument(text, 'editor-content-sync', editor.schema);
  const position = positionAtMarkdownOffset(markdown, offset, doc, read) ?? Math.max(0, Math.min(offset, doc.content.size));
  // The view's own focus, at once (the editor's focus command waits for a frame), and first:
  // the view scrolls to a selection only when it has the focus. Focusing dispatches a
  // transaction of its own, so the caret's is made from the state after it.
  editor.view.focus();
  const tr = editor.state.tr.setSelection(TextSelection.near(editor.state.doc.resolve(Math.min(position, editor.state.doc.content.size))));
  editor.view.dispatch(tr.setMeta(SILENT_CHANGE, true).scrollIntoView());
}

/** The document's Markdown in the form (byte-order mark, final line break) of the text it was loaded from. */
const writeDocument = (doc: PmNode, form: TextForm): string => inTextForm(serializeEditorMarkdown(doc), form);

/**
 * The document shown as formatted content and edited in place. The Markdown is written out
 * lazily, after a pause in typing or when the owner asks for it, so that a keystroke costs the
 * same in a short note and in a document of megabytes.
 */
export function MarkdownEditor(props: MarkdownEditorProps) {
  const { content, filePath, registerHandle, restoreCursorOffset, restoreCursorSequence, theme = 'light' } = props;
  const hostRef = useRef<HTMLDivElement>(null);
  const editorRef = useRef<Editor | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  // The Markdown the document stands for while `dirty` is false: the content loaded or last written.
  const knownRef = useRef(content);
  const dirtyRef = useRef(false);
  const renderedEditsRef = useRef(false);
  const writeTimerRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The byte-order mark and final line break of the text loaded, which writing keeps.
  const formRef = useRef(textFormOf(content));
  // What the document was last loaded from or brought in line with.
  const syncedRef = useRef({ content, filePath, provenance: props.provenance ?? NO_PROVENANCE_STATE });

  /** The document's Markdown now, written when edits are pending. */
  const currentMarkdown = (): string => {
    const editor = editorRef.current;
    if (!editor || !dirtyRef.current) return knownRef.current;
    knownRef.current = writeDocument(editor.state.doc, formRef.current);
    dirtyRef.current = false;
    return knownRef.current;
  };

  /** Hands pending edits to the owner. */
  const flush = () => {
    if (writeTimerRef.current !== null) clearTimeout(writeTimerRef.current);
    writeTimerRef.current = null;
    if (!dirtyRef.current) return;
    const markdown = currentMarkdown();
    if (markdown !== propsRef.current.content) propsRef.current.onChange(markdown);
  };
  const flushRef = useRef(flush);
  flushRef.current = flush;

  useLayoutEffect(() => {
    let initialDoc: PmNode | null = null;
    const editor = new Editor({
      element: null,
      extensions: [...renderedEditorExtensions(() => ({ ...propsRef.current, filePath: propsRef.current.filePath })), BoundedPage],
      injectCSS: false,
      editorProps: { attributes: rootAttributes(theme) },
      onBeforeCreate: ({ editor: created }) => {
        initialDoc = readDocument(created, content, 'editor-initial-content', filePath, propsRef.current.provenance);
        // The view is made empty and given the document once its plugins are in: made with the
        // document, it would draw every block without them (the bounded page's stand-ins are a
        // plugin's) and then all again with them. A document node is taken as it is.
        created.options.content = created.schema.topNodeType.createAndFill() as unknown as Content;
      },
      onUpdate: ({ transaction }: { transaction: Transaction }) => {
        // Changes the editor's own plugins append (a trailing paragraph, diagrams found) are no edits.
        if (!transaction.docChanged || transaction.getMeta(SILENT_CHANGE)) return;
        renderedEditsRef.current = true;
        dirtyRef.current = true;
        propsRef.current.onEditPending?.();
        if (writeTimerRef.current !== null) clearTimeout(writeTimerRef.current);
        writeTimerRef.current = setTimeout(() => flushRef.current(), MARKDOWN_WRITE_DELAY_MS);
      },
    });
    editor.mount(hostRef.current!);
    editor.view.updateState(EditorState.create({ doc: initialDoc!, plugins: editor.state.plugins }));
    editorRef.current = editor;
    const scrollArea = hostRef.current!.closest(SCROLL_AREA);
    const keepCaretMargin = () => {
      const margin = caretMargin(scrollArea?.clientHeight ?? 0);
      editor.setOptions({ editorProps: { ...editor.options.editorProps, scrollMargin: margin, scrollThreshold: margin } });
    };
    keepCaretMargin();
    const stopDrags = watchMediaDrags(hostRef.current!, editor, () => propsRef.current);
    const resizes = scrollArea && typeof ResizeObserver !== 'undefined' ? new ResizeObserver(keepCaretMargin) : null;
    if (scrollArea) resizes?.observe(scrollArea);
    return () => {
      stopDrags();
      resizes?.disconnect();
      // Edits not yet written reach the owner before the editor goes.
      flushRef.current();
      editor.destroy();
      editorRef.current = null;
    };
    // One editor per mount: a change of path or mode mounts a fresh one.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useLayoutEffect(() => {
    const editor = editorRef.current;
    if (!editor) return;
    editor.setOptions({ editorProps: { ...editor.options.editorProps, attributes: rootAttributes(theme) } });
  }, [theme]);

  // Content or provenance from the owner that is not what the editor shows (a reload from disk,
  // marks stored for this text) replaces the document.
  const provenance = props.provenance ?? NO_PROVENANCE_STATE;
  useLayoutEffect(() => {
    const editor = editorRef.current;
    const synced = syncedRef.current;
    if (!editor || (synced.content === content && synced.filePath === filePath && synced.provenance === provenance)) return;
    syncedRef.current = { content, filePath, provenance };
    try {
      const sameText =
        synced.filePath === filePath && (content === knownRef.current || (dirtyRef.current && content === currentMarkdown()));
      // Marks stored for the text shown load once; a document that shows marks keeps its own.
      const marksToLoad = () => currentSnapshot(provenance, content) !== null && !showsAiContent(editor.state.doc);
      if (sameText && (synced.provenance === provenance || !marksToLoad())) {
        knownRef.current = content;
        return;
      }
      const doc = readDocument(editor, content, 'editor-content-sync', filePath, provenance);
      loadDocument(editor, doc, editor.isFocused ? editor.state.selection.from : null);
      knownRef.current = content;
      formRef.current = textFormOf(content);
      dirtyRef.current = false;
      renderedEditsRef.current = false;
    } catch (error) {
      console.error('[Mendrel Editor Sync Error]', describeError(filePath, error));
    }
  }, [content, filePath, provenance]);

  useEffect(() => {
    const editor = () => editorRef.current;
    const selectedText = () => {
      const current = editor();
      if (!current) return '';
      const { from, to } = current.state.selection;
      return current.state.doc.textBetween(from, to, '\n\n').trim();
    };
    const handle: RenderedEditorHandle = {
      focus: () => editor()?.commands.focus() ?? false,
      undo: () => editor()?.chain().focus().undo().run() ?? false,
      redo: () => editor()?.chain().focus().redo().run() ?? false,
      selectAll: () => editor()?.chain().focus().selectAll().run() ?? false,
      hasSelection: () => editor()?.state.selection.empty === false,
      getSelectedMarkdown: () => {
        const current = editor();
        if (!current) return '';
        const { from, to } = current.state.selection;
        return serializeSelectionMarkdown(current.state.doc, from, to);
      },
      getSelectedPlainText: () => selectedText() || markdownToPlainText(handle.getSelectedMarkdown()),
      deleteSelection: () => {
        const current = editor();
        if (!current || current.state.selection.empty) return false;
        return current.chain().focus().deleteSelection().run();
      },
      hasRenderedEdits: () => renderedEditsRef.current,
      getMarkdownContent: () => (editor() ? currentMarkdown() : propsRef.current.content),
      flushMarkdown: () => flushRef.current(),
      getAiProvenanceRanges: (markdown) => {
        const current = editor();
        return current ? aiProvenanceRanges(current.state.doc, markdown ?? currentMarkdown()) : [];
      },
      applyAiProvenanceContent: (markdown, ranges) => {
        const current = editor();
        if (!current) {
          console.info('[Mendrel AI Insert]', 'MarkdownEditor handle has no editor instance for provenance content', { filePath });
          return null;
        }
        const doc = buildProvenanceDocument(current.schema, markdown, ranges, null);
        if (!doc) return null;
        loadDocument(current, doc, null);
        current.commands.focus();
        if (writeTimerRef.current !== null) clearTimeout(writeTimerRef.current);
        writeTimerRef.current = null;
        knownRef.current = markdown;
        dirtyRef.current = false;
        renderedEditsRef.current = false;
        console.info('[Mendrel AI Insert]', 'MarkdownEditor applied AI provenance content', { filePath, rangeCount: ranges.length });
        return doc.toJSON() as DocJson;
      },
      getProvenanceSnapshot: () => (editor()?.state.doc.toJSON() as DocJson | undefined) ?? null,
      getCursorMarkdownOffset: () => {
        const current = editor();
        if (!current) return null;
        return markdownSelectionRange(current.state, (doc) => writeDocument(doc, formRef.current))?.from ?? null;
      },
      getMarkdownSelectionRange: () => {
        const current = editor();
        return current ? markdownSelectionRange(current.state, (doc) => writeDocument(doc, formRef.current)) : null;
      },
      focusAtMarkdownOffset: (offset) => {
        const current = editor();
        return current ? (placeCursorAtMarkdownOffset(current, currentMarkdown(), offset, propsRef.current.provenance), true) : false;
      },
      insertMarkdown: (text) => {
        const current = editor();
        if (!current || text === '') return false;
        const doc = markdownToDocument(text, 'context-menu-paste', current.schema);
        return current.chain().focus().insertContent(doc.content.toJSON()).run();
      },
      insertMediaFiles: async (files) => {
        const current = editor();
        if (!current || files.length === 0) return false;
        return attachMediaFiles(current, files, null, propsRef.current);
      },
    };
    return registerHandle?.(filePath, handle);
  }, [filePath, registerHandle]);

  // Placed at once, not on a later frame that could arrive after the user started typing.
  useLayoutEffect(() => {
    const editor = editorRef.current;
    if (!editor || typeof restoreCursorOffset !== 'number' || restoreCursorSequence === null) return;
    placeCursorAtMarkdownOffset(editor, currentMarkdown(), restoreCursorOffset, propsRef.current.provenance);
    propsRef.current.onCursorRestoreComplete?.(restoreCursorSequence);
  }, [restoreCursorOffset, restoreCursorSequence]);

  return (
    <div
      ref={hostRef}
      className="mendrel-editor"
      data-file-path={filePath}
      onContextMenu={(event) => propsRef.current.onContextMenu(event, filePath, 'rendered')}
    />
  );
}
