import type { RenderedEditorHandle, SourceEditorHandle } from '../editor/handles';

function register<H>(handles: Map<string, H>, path: string, handle: H): () => void {
  handles.set(path, handle);
  // A fresh editor for the same path may register before the old one unregisters.
  return () => {
    if (handles.get(path) === handle) handles.delete(path);
  };
}

/** The handles of the mounted editors, and the elements that scroll them, by document path. */
export class EditorHandles {
  private readonly renderedHandles = new Map<string, RenderedEditorHandle>();
  private readonly sourceHandles = new Map<string, SourceEditorHandle>();
  private readonly scrollContainers = new Map<string, HTMLElement>();
  // Where each document was last scrolled to, so that it shows again where the user left it.
  private readonly scrollOffsets = new Map<string, number>();
  // Told as a source editor comes or has counted its words, which the status bar then reads.
  private sourceWordsVersion = 0;
  private readonly sourceWordsListeners = new Set<() => void>();

  rendered(path: string): RenderedEditorHandle | undefined {
    return this.renderedHandles.get(path);
  }

  source(path: string): SourceEditorHandle | undefined {
    return this.sourceHandles.get(path);
  }

  registerRendered = (path: string, handle: RenderedEditorHandle): (() => void) => register(this.renderedHandles, path, handle);

  registerSource = (path: string, handle: SourceEditorHandle): (() => void) => {
    const unregister = register(this.sourceHandles, path, handle);
    this.sourceWordsCounted();
    return unregister;
  };

  /** Called by a source editor that has counted the words of the text it took in. */
  sourceWordsCounted = (): void => {
    this.sourceWordsVersion += 1;
    for (const listener of this.sourceWordsListeners) listener();
  };

  /** Follows the source editors' counts, for `useSyncExternalStore` with `sourceWordsCount`. */
  subscribeSourceWords = (listener: () => void): (() => void) => {
    this.sourceWordsListeners.add(listener);
    return () => this.sourceWordsListeners.delete(listener);
  };

  sourceWordsCount = (): number => this.sourceWordsVersion;

  /** The pane or area that scrolls the document's editor. */
  scrollContainer(path: string): HTMLElement | undefined {
    return this.scrollContainers.get(path);
  }

  /**
   * Registers the element that scrolls a document's editor and scrolls it to where the user
   * left that document, a document not shown before to its top: the area is shared, and would
   * otherwise show the next document at the last one's offset.
   */
  registerScrollContainer = (path: string, element: HTMLElement): (() => void) => {
    const unregister = register(this.scrollContainers, path, element);
    const stopRestoring = scrollUntilReached(element, this.scrollOffsets.get(path) ?? 0);
    const stopHolding = holdAcrossWindowFocus(element);
    return () => {
      stopHolding();
      stopRestoring();
      unregister();
    };
  };

  /** Keeps where a document is scrolled to, as it stops being shown (before another takes its place). */
  rememberScroll(path: string): void {
    const element = this.scrollContainers.get(path);
    if (element) this.scrollOffsets.set(path, element.scrollTop);
  }
}

// An editor grows over its first frames (a long document mounts in parts): the offset is set
// again on each frame until it holds, for a second at most, or until the user takes over.
const RESTORE_FRAMES = 60;
const USER_SCROLLS = ['wheel', 'keydown', 'pointerdown'] as const;

function scrollUntilReached(element: HTMLElement, offset: number): () => void {
  let frame = 0;
  let handle: number | null = null;
  const stop = () => {
    if (handle !== null) cancelAnimationFrame(handle);
    handle = null;
    for (const type of USER_SCROLLS) element.removeEventListener(type, stop);
  };
  const apply = () => {
    handle = null;
    element.scrollTop = offset;
    if (Math.abs(element.scrollTop - offset) < 1 || (frame += 1) >= RESTORE_FRAMES || typeof requestAnimationFrame !== 'function') {
      stop();
      return;
    }
    handle = requestAnimationFrame(apply);
  };
  for (const type of USER_SCROLLS) element.addEventListener(type, stop, { passive: true });
  apply();
  return stop;
}

// When the window loses or regains the focus (the user turns to another program and back), the
// web view scrolls a focused editor's caret into view, however far it is from where the user was
// reading. For a moment after either, the view is held where it was, until the user scrolls.
const WINDOW_FOCUS_HOLD_MS = 1000;

function holdAcrossWindowFocus(element: HTMLElement): () => void {
  let held: number | null = null;
  let until = 0;
  let frame: number | null = null;
  const release = () => {
    held = null;
    if (frame !== null) cancelAnimationFrame(frame);
    frame = null;
  };
  // Checked on every scroll and every frame: the web view's scroll events can trail its scrolling.
  const keep = () => {
    if (held === null) return;
    if (performance.now() > until) release();
    else if (element.scrollTop !== held) element.scrollTop = held;
  };
  const everyFrame = () => {
    keep();
    frame = held === null ? null : requestAnimationFrame(everyFrame);
  };
  const hold = (event: Event) => {
    if (event.target !== window) return;
    release();
    held = element.scrollTop;
    until = performance.now() + WINDOW_FOCUS_HOLD_MS;
    frame = requestAnimationFrame(everyFrame);
  };
  const listeners: [EventTarget, string, EventListener][] = [
    [window, 'blur', hold],
    [window, 'focus', hold],
    [element, 'scroll', keep],
    ...USER_SCROLLS.map((type): [EventTarget, string, EventListener] => [element, type, release]),
  ];
  for (const [target, type, listener] of listeners) target.addEventListener(type, listener, { passive: true });
  return () => {
    release();
    for (const [target, type, listener] of listeners) target.removeEventListener(type, listener);
  };
}
