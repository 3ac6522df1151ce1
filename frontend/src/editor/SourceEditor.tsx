import './source-editor.css';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { history, historyKeymap, defaultKeymap, redo, undo } from '@codemirror/commands';
import { Annotation, Compartment, EditorSelection, EditorState, Transaction } from '@codemirror/state';
import { EditorView, gutters, keymap, lineNumbers } from '@codemirror/view';
import type { TextReplacement } from '../agent/provenanceRanges';
import type { EditorProps, SourceEditorHandle } from './handles';
import { markdownToPlainText } from './markdown';
import { SplicedText } from './splicedText';
import { WordsAhead, documentWords } from './wordCount';

// Wrapped lines never scroll sideways, so the gutter need not stick to the left edge; a sticky
// gutter as tall as a long document cost the web view 10 to 20 ms a keystroke at 5 MB.
const numberGutter = [gutters({ fixed: false }), lineNumbers()];

export interface SourceEditorProps extends EditorProps {
  /** Registers the editor's handle while it is mounted; answers the function that removes it. */
  registerHandle?: (path: string, handle: SourceEditorHandle) => () => void;
  /** Shows the line-number gutter. */
  showLineNumbers?: boolean;
  /** Changes when `content` is set from outside the editor, which then takes it in; its own edits echoed back as `content` are not looked at. */
  contentVersion?: number;
  /** Called once the words of the text taken in are all counted: `wordCount` answers from then on. */
  onWordsCounted?: () => void;
}

/** Marks the transactions that bring the owner's content in, which are not reported back. */
const fromOwner = Annotation.define<boolean>();

/** Keeps the caret min(96, max(32, 18 % of the pane)) px inside the scrolling pane around the editor. */
function caretMargins(view: EditorView) {
  const pane = view.dom.closest('.editor-pane-scroll, .editor-scroll-area');
  const height = pane ? pane.clientHeight : window.innerHeight;
  const margin = Math.min(96, Math.max(32, height * 0.18));
  return { top: margin, bottom: margin };
}

/**
 * The Markdown source of a document as plain text. Only the lines in view are in the page,
 * so a keystroke costs the same in a short note and in a document of a megabyte.
 */
export function MarkdownSourceEditor(props: SourceEditorProps) {
  const {
    content,
    contentVersion = 0,
    filePath,
    registerHandle,
    restoreCursorOffset,
    restoreCursorSequence,
    showLineNumbers = false,
  } = props;
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const gutterRef = useRef(new Compartment());
  const propsRef = useRef(props);
  propsRef.current = props;
  // The text last handed to the owner, built from the edits without writing the document out.
  const reportedRef = useRef(new SplicedText(content));
  // The version of the owner's content the editor holds, with what was typed since.
  const versionRef = useRef(contentVersion);
  // The words of the text taken in, counted a little at a time rather than by the first
  // keystroke; the count answers only once they all are, so that nothing else counts them.
  const [wordsAhead] = useState(() => new WordsAhead(() => propsRef.current.onWordsCounted?.()));

  useLayoutEffect(() => {
    const view = new EditorView({
      parent: hostRef.current!,
      state: EditorState.create({
        doc: content,
        extensions: [
          // Only "\n" breaks lines: a "\r" stays a character, so the text and its offsets match the file's.
          EditorState.lineSeparator.of('\n'),
          history(),
          keymap.of([...defaultKeymap, ...historyKeymap]),
          EditorView.lineWrapping,
          gutterRef.current.of(showLineNumbers ? numberGutter : []),
          EditorView.scrollMargins.of(caretMargins),
          EditorView.contentAttributes.of({
            class: 'mendrel-source-textarea',
            'aria-label': 'Markdown source editor',
            spellcheck: 'false',
          }),
          EditorView.updateListener.of((update) => {
            if (!update.docChanged || update.transactions.some((transaction) => transaction.annotation(fromOwner))) return;
            const replacements: TextReplacement[] = [];
            update.changes.iterChanges((from, to, _fromB, _toB, inserted) =>
              replacements.push({ from, to, inserted: inserted.toString() }),
            );
            propsRef.current.onChange(reportedRef.current.apply(update.changes), replacements);
          }),
        ],
      }),
    });
    viewRef.current = view;
    wordsAhead.count(view.state.doc);
    return () => {
      wordsAhead.stop();
      view.destroy();
      viewRef.current = null;
    };
    // One editor per mount: a change of path or mode mounts a fresh one.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    viewRef.current?.dispatch({ effects: gutterRef.current.reconfigure(showLineNumbers ? numberGutter : []) });
  }, [showLineNumbers]);

  // Content from the owner (a reload from disk) replaces the text, keeping the cursor in range.
  useLayoutEffect(() => {
    const view = viewRef.current;
    if (!view || contentVersion === versionRef.current) return;
    versionRef.current = contentVersion;
    const { content } = propsRef.current;
    reportedRef.current = new SplicedText(content);
    if (view.state.doc.toString() !== content) {
      const { main } = view.state.selection;
      view.dispatch({
        changes: { from: 0, to: view.state.doc.length, insert: content },
        selection: EditorSelection.cursor(Math.min(main.head, content.length)),
        annotations: [fromOwner.of(true), Transaction.addToHistory.of(false)],
      });
    }
    wordsAhead.count(view.state.doc);
  }, [contentVersion, wordsAhead]);

  useEffect(() => {
    const view = () => viewRef.current;
    const focusAt = (offset: number, placement: 'nearest' | 'top' = 'nearest') => {
      const editor = view();
      if (!editor) return false;
      const position = Math.max(0, Math.min(offset, editor.state.doc.length));
      const scroll = placement === 'top' ? EditorView.scrollIntoView(position, { y: 'start', yMargin: 24 }) : null;
      editor.dispatch({ selection: EditorSelection.cursor(position), ...(scroll ? { effects: scroll } : { scrollIntoView: true }) });
      editor.focus();
      return true;
    };
    const selection = () => view()?.state.selection.main;
    const selected = () => {
      const editor = view();
      const range = selection();
      return editor && range ? editor.state.sliceDoc(range.from, range.to) : '';
    };
    const replaceSelection = (text: string) => {
      const editor = view();
      if (!editor) return false;
      editor.dispatch(editor.state.replaceSelection(text), { scrollIntoView: true, userEvent: 'input' });
      editor.focus();
      return true;
    };
    const handle: SourceEditorHandle = {
      focus: () => {
        view()?.focus();
        return view() !== null;
      },
      focusAtOffset: focusAt,
      getCursorOffset: () => selection()?.from ?? null,
      getSelectionRange: () => {
        const range = selection();
        return range ? { from: range.from, to: range.to } : null;
      },
      hasSelection: () => selection()?.empty === false,
      getSelectedMarkdown: selected,
      getSelectedPlainText: () => markdownToPlainText(selected()),
      insertText: (text) => text !== '' && replaceSelection(text),
      wordCount: (version) => {
        const editor = view();
        return editor && version === versionRef.current && wordsAhead.counted ? documentWords(editor.state.doc) : null;
      },
      deleteSelection: () => handle.hasSelection() && replaceSelection(''),
      selectAll: () => {
        const editor = view();
        if (!editor) return false;
        editor.dispatch({ selection: EditorSelection.single(0, editor.state.doc.length) });
        editor.focus();
        return true;
      },
      undo: () => {
        const editor = view();
        return editor ? (editor.focus(), undo(editor)) : false;
      },
      redo: () => {
        const editor = view();
        return editor ? (editor.focus(), redo(editor)) : false;
      },
    };
    return registerHandle?.(filePath, handle);
  }, [filePath, registerHandle, wordsAhead]);

  // Placed at once, before the user can type: a caret placed on a later frame (which a busy or
  // hidden window may deliver seconds late) would move the caret from under the typing.
  useLayoutEffect(() => {
    const view = viewRef.current;
    if (!view || typeof restoreCursorOffset !== 'number' || restoreCursorSequence === null) return;
    const position = Math.max(0, Math.min(restoreCursorOffset, view.state.doc.length));
    view.dispatch({ selection: EditorSelection.cursor(position), scrollIntoView: true });
    view.focus();
    propsRef.current.onCursorRestoreComplete?.(restoreCursorSequence);
  }, [restoreCursorOffset, restoreCursorSequence]);

  return (
    <div
      ref={hostRef}
      className="mendrel-source-editor"
      data-file-path={filePath}
      onContextMenu={(event) => propsRef.current.onContextMenu(event, filePath, 'source')}
    />
  );
}
