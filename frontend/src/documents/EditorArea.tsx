import './documents.css';
import { useCallback, useLayoutEffect, useMemo, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import { FileText } from 'lucide-react';
import type { TextReplacement } from '../agent/provenanceRanges';
import { MarkdownSourceEditor } from '../editor/SourceEditor';
import type { EditorMode, EditorProps } from '../editor/handles';
import { followHorizontalDrag } from '../lib/horizontalDrag';
import { useDocuments, useDocumentsState } from './context';
import { EditorRecovery } from './EditorRecovery';
import { RENDERED_SIZE_LIMIT } from './controller';
import { splitShareAt } from './groups';
import { editorMode, findTab, shownSplitPair, type DocumentsState } from './state';
import { showsDirtyMark } from './tabs';

export interface EditorSlots {
  /** The rendered editor, once it exists; until then the rendered mode shows the source editor. */
  renderRendered?: (props: EditorProps) => ReactNode;
  /** The source editor shows its line-number gutter. */
  lineNumbers: boolean;
  onEditorContextMenu(event: ReactMouseEvent, filePath: string, mode: EditorMode): void;
}

export interface EditorAreaProps extends EditorSlots {
  focusMode: boolean;
  /** What the area shows without an active document. */
  emptyState: ReactNode;
  className?: string;
}

/** The editor area: the active document's editor, or the split pair side by side. */
export function EditorArea({ focusMode, emptyState, className, ...slots }: EditorAreaProps) {
  const activePath = useDocumentsState((state) => state.activePath);
  const hasActiveTab = useDocumentsState((state) => findTab(state, state.activePath) !== undefined);
  const documentLoading = useDocumentsState((state) => state.documentLoading);
  const pair = useDocumentsState(shownSplitPairKey);
  const split = pair !== null && !focusMode;
  const classes = ['editor-scroll-area', split ? 'is-split-view' : '', className ?? ''].filter(Boolean).join(' ');
  const scrollContainer = useScrollContainer(!split && hasActiveTab ? activePath : null);

  let body: ReactNode;
  if (split) {
    body = <SplitEditors pair={JSON.parse(pair) as [string, string]} slots={slots} />;
  } else if (activePath !== null && hasActiveTab) {
    body = (
      <article className={focusMode ? 'markdown-body focus-mode' : 'markdown-body'}>
        {documentLoading && <div className="loading-state">Loading file...</div>}
        <TabEditor path={activePath} side={null} slots={slots} />
      </article>
    );
  } else {
    body = documentLoading ? <div className="loading-state">Loading file...</div> : emptyState;
  }
  return (
    <div className={classes} aria-label="Markdown editor preview" ref={scrollContainer}>
      {body}
    </div>
  );
}

/** A ref that registers its element as the scroll container of the document at `path`, while both are there. */
function useScrollContainer(path: string | null): (element: HTMLElement | null) => void {
  const controller = useDocuments();
  const [element, setElement] = useState<HTMLElement | null>(null);
  useLayoutEffect(
    () => (path !== null && element ? controller.handles.registerScrollContainer(path, element) : undefined),
    [controller, path, element],
  );
  return setElement;
}

// A text key, so that the selector's answer compares equal between renders.
function shownSplitPairKey(state: DocumentsState): string | null {
  const pair = shownSplitPair(state);
  return pair && JSON.stringify(pair);
}

function SplitEditors({ pair, slots }: { pair: [string, string]; slots: EditorSlots }) {
  const controller = useDocuments();
  const share = useDocumentsState((state) => state.splitShare);

  const startResize = (event: ReactMouseEvent<HTMLButtonElement>) => {
    const grid = event.currentTarget.parentElement;
    if (!grid) return;
    const started = followHorizontalDrag(
      event,
      (x) => {
        const box = grid.getBoundingClientRect();
        controller.split.setShare(splitShareAt(x, box.left, box.width));
      },
      () => document.body.classList.remove('is-resizing-split-pane'),
    );
    if (started) document.body.classList.add('is-resizing-split-pane');
  };

  return (
    <div className="split-editor-grid" style={{ gridTemplateColumns: `minmax(180px, ${share}fr) 10px minmax(180px, ${100 - share}fr)` }}>
      <SplitPane path={pair[0]} side="left" pair={pair} slots={slots} />
      <button
        type="button"
        className="split-editor-resize-handle"
        aria-label="Resize split editors"
        onPointerDown={startResize}
        onMouseDown={startResize}
      >
        <span className="split-editor-resize-grip" aria-hidden="true" />
      </button>
      <SplitPane path={pair[1]} side="right" pair={pair} slots={slots} />
    </div>
  );
}

function SplitPane({ path, side, pair, slots }: { path: string; side: 'left' | 'right'; pair: [string, string]; slots: EditorSlots }) {
  const controller = useDocuments();
  const active = useDocumentsState((state) => state.activePath === path);
  const name = useDocumentsState((state) => findTab(state, path)?.file.name ?? '');
  const dirty = useDocumentsState((state) => showsDirtyMark(findTab(state, path)));
  const scrollContainer = useScrollContainer(path);
  return (
    <section
      className={`split-editor-pane ${side}${active ? ' active' : ''}`}
      onMouseDown={() => {
        if (!active) controller.activate(path, pair);
      }}
    >
      <header className="split-editor-pane-header">
        <FileText size={14} aria-hidden="true" />
        <span className="split-editor-pane-name">{name}</span>
        <span className={`split-editor-pane-dirty${dirty ? ' is-dirty' : ''}`} aria-hidden="true" />
      </header>
      <div className="editor-pane-scroll" ref={scrollContainer}>
        <article className="markdown-body split-pane-body">
          <TabEditor path={path} side={side} slots={slots} />
        </article>
      </div>
    </section>
  );
}

/** Why a document this long is shown as source, above its text. */
function SizeNote({ length }: { length: number }) {
  const megabytes = (length / (1024 * 1024)).toFixed(1);
  return (
    <p className="editor-size-note" role="note">
      {`This document is ${megabytes} MB: the rendered editor takes several seconds to draw a document this long, so it opened as source. Switch to Rendered Mode to open it there anyway.`}
    </p>
  );
}

function textOf(state: DocumentsState, path: string): string {
  return state.activePath === path ? state.activeText : (findTab(state, path)?.draftContent ?? '');
}

/** The editor of one tab in its mode; a change of path, mode or side mounts a fresh one. */
function TabEditor({ path, side, slots }: { path: string; side: 'left' | 'right' | null; slots: EditorSlots }) {
  const controller = useDocuments();
  const mode = useDocumentsState((state) => editorMode(state, path));
  const source = mode === 'source' || !slots.renderRendered;
  // The source editor holds what is typed in it: it takes the text in again only when it is set
  // from outside, so a keystroke renders here without comparing the long text with the last one.
  const contentVersion = useDocumentsState((state) => findTab(state, path)?.contentVersion ?? 0);
  const typedContent = useDocumentsState((state) => (source ? null : textOf(state, path)));
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const sourceContent = useMemo(() => (source ? textOf(controller.getState(), path) : ''), [source, controller, path, contentVersion]);
  const content = typedContent ?? sourceContent;
  const restore = useDocumentsState((state) => {
    const request = state.cursorRestore;
    return request && request.filePath === path && request.mode === mode ? request : null;
  });
  const provenanceMarkdownHash = useDocumentsState((state) => findTab(state, path)?.provenanceMarkdownHash ?? null);
  const provenanceSnapshotJson = useDocumentsState((state) => findTab(state, path)?.provenanceSnapshotJson ?? null);
  const provenance = useMemo(() => ({ provenanceMarkdownHash, provenanceSnapshotJson }), [provenanceMarkdownHash, provenanceSnapshotJson]);
  const onChange = useCallback(
    (text: string, replacements?: readonly TextReplacement[]) => controller.editorEdit(path, text, replacements),
    [controller, path],
  );
  const onCursorRestoreComplete = useCallback((sequence: number) => controller.view.completeCursorRestore(sequence), [controller]);

  const key = side === null ? `${path}:${mode}` : `${path}:${mode}:${side}`;
  const props: EditorProps = {
    content,
    filePath: path,
    onChange,
    onContextMenu: slots.onEditorContextMenu,
    restoreCursorOffset: restore?.offset ?? null,
    restoreCursorSequence: restore?.sequence ?? null,
    onCursorRestoreComplete: restore ? onCursorRestoreComplete : undefined,
    provenance,
  };
  const editor =
    mode === 'rendered' && slots.renderRendered ? (
      slots.renderRendered(props)
    ) : (
      <>
        {content.length > RENDERED_SIZE_LIMIT && <SizeNote length={content.length} />}
        <MarkdownSourceEditor
          {...props}
          contentVersion={contentVersion}
          registerHandle={controller.handles.registerSource}
          onWordsCounted={controller.handles.sourceWordsCounted}
          showLineNumbers={slots.lineNumbers}
        />
      </>
    );
  return (
    <EditorRecovery key={key}>
      <div className="editor-mount" key={key}>
        {editor}
      </div>
    </EditorRecovery>
  );
}
