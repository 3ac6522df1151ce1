import './source-editor.css';
import { useEffect, useLayoutEffect, useRef } from 'react';
import { CaretMirror, revealCaret, scrollContainerAround } from './caret';
import type { EditorProps, SourceEditorHandle } from './handles';

export const SOURCE_EDITOR_MIN_HEIGHT = 480;

export interface SourceEditorProps extends EditorProps {
  /** Registers the editor's handle while it is mounted; answers the function that removes it. */
  registerHandle?: (path: string, handle: SourceEditorHandle) => () => void;
}

/**
 * The Markdown source of a document in a plain text area. The text area is left uncontrolled
 * so that a keystroke in a large document costs one input event: the value is written back
 * only when the owner hands in content that differs from what the text area holds.
 */
export function MarkdownSourceEditor(props: SourceEditorProps) {
  const { content, filePath, registerHandle, restoreCursorOffset, restoreCursorSequence } = props;
  const textareaRef = useRef<HTMLTextAreaElement>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const mirrorRef = useRef<CaretMirror | null>(null);
  const frameRef = useRef(0);

  // ---- height and caret ------------------------------------------------------------------

  const fitHeight = (mayShrink: boolean) => {
    const textarea = textareaRef.current;
    if (!textarea) return;
    if (!mayShrink) {
      if (textarea.scrollHeight > textarea.clientHeight) textarea.style.height = `${textarea.scrollHeight}px`;
      return;
    }
    const container = scrollContainerAround(textarea);
    const scrollTop = container?.scrollTop ?? 0;
    textarea.style.height = '0px';
    textarea.style.height = `${Math.max(SOURCE_EDITOR_MIN_HEIGHT, textarea.scrollHeight)}px`;
    if (container && container.scrollTop !== scrollTop) container.scrollTop = scrollTop;
  };

  const revealCaretSoon = () => {
    cancelAnimationFrame(frameRef.current);
    frameRef.current = requestAnimationFrame(() => {
      const textarea = textareaRef.current;
      if (!textarea || document.activeElement !== textarea) return;
      const container = scrollContainerAround(textarea);
      if (!container) return;
      mirrorRef.current ??= new CaretMirror();
      revealCaret(container, mirrorRef.current.measure(textarea, textarea.selectionEnd));
    });
  };

  // The text last handed to the owner, so that its echo as `content` costs no comparison.
  const reportedRef = useRef<string | null>(null);
  const lengthRef = useRef(content.length);
  const report = (value: string) => {
    const shrunk = value.length < lengthRef.current;
    reportedRef.current = value;
    lengthRef.current = value.length;
    propsRef.current.onChange(value);
    fitHeight(shrunk);
    revealCaretSoon();
  };

  // ---- content from the owner ---------------------------------------------------------------

  useLayoutEffect(() => {
    const textarea = textareaRef.current;
    if (!textarea || content === reportedRef.current) return;
    reportedRef.current = content;
    if (textarea.value !== content) {
      const { selectionStart, selectionEnd } = textarea;
      textarea.value = content;
      if (document.activeElement === textarea) textarea.setSelectionRange(selectionStart, selectionEnd);
    }
    lengthRef.current = content.length;
    fitHeight(true);
  }, [content]);

  const onInput = () => {
    if (textareaRef.current) report(textareaRef.current.value);
  };

  // ---- handle -------------------------------------------------------------------------------

  useEffect(() => {
    const textarea = () => textareaRef.current;
    const edit = (command: string, text?: string): boolean => {
      const element = textarea();
      if (!element) return false;
      const before = element.value;
      element.focus();
      if (!document.execCommand(command, false, text)) {
        if (command === 'insertText' || command === 'delete') {
          element.setRangeText(text ?? '', element.selectionStart, element.selectionEnd, 'end');
        } else {
          return false;
        }
      }
      if (element.value !== before) report(element.value);
      return true;
    };
    const selected = () => {
      const element = textarea();
      return element ? element.value.slice(element.selectionStart, element.selectionEnd) : '';
    };
    const handle: SourceEditorHandle = {
      focus: () => {
        textarea()?.focus({ preventScroll: true });
        return textarea() !== null;
      },
      focusAtOffset: (offset) => {
        const element = textarea();
        if (!element) return false;
        const position = Math.max(0, Math.min(offset, element.value.length));
        element.focus({ preventScroll: true });
        element.setSelectionRange(position, position);
        revealCaretSoon();
        return true;
      },
      getCursorOffset: () => textarea()?.selectionStart ?? null,
      getSelectionRange: () => {
        const element = textarea();
        return element ? { from: element.selectionStart, to: element.selectionEnd } : null;
      },
      hasSelection: () => {
        const element = textarea();
        return element !== null && element.selectionStart !== element.selectionEnd;
      },
      getSelectedMarkdown: selected,
      getSelectedPlainText: selected,
      insertText: (text) => text !== '' && edit('insertText', text),
      deleteSelection: () => handle.hasSelection() && edit('delete'),
      selectAll: () => {
        const element = textarea();
        if (!element) return false;
        element.focus({ preventScroll: true });
        element.select();
        return true;
      },
      undo: () => edit('undo'),
      redo: () => edit('redo'),
    };
    return registerHandle?.(filePath, handle);
    // The handle reads everything through refs, so it lives as long as the path.
  }, [filePath, registerHandle]);

  // ---- cursor restore -----------------------------------------------------------------------

  useEffect(() => {
    if (typeof restoreCursorOffset !== 'number' || restoreCursorSequence === null) return;
    const frame = requestAnimationFrame(() => {
      const textarea = textareaRef.current;
      if (!textarea) return;
      const position = Math.max(0, Math.min(restoreCursorOffset, textarea.value.length));
      textarea.focus({ preventScroll: true });
      textarea.setSelectionRange(position, position);
      revealCaretSoon();
      propsRef.current.onCursorRestoreComplete?.(restoreCursorSequence);
    });
    return () => cancelAnimationFrame(frame);
  }, [restoreCursorOffset, restoreCursorSequence]);

  useEffect(
    () => () => {
      cancelAnimationFrame(frameRef.current);
      mirrorRef.current?.dispose();
    },
    [],
  );

  return (
    <div
      className="mendrel-source-editor"
      data-file-path={filePath}
      onContextMenu={(event) => propsRef.current.onContextMenu(event, filePath, 'source')}
    >
      <textarea
        ref={textareaRef}
        className="mendrel-source-textarea"
        aria-label="Markdown source editor"
        spellCheck={false}
        defaultValue={content}
        onInput={onInput}
      />
    </div>
  );
}
