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

  rendered(path: string): RenderedEditorHandle | undefined {
    return this.renderedHandles.get(path);
  }

  source(path: string): SourceEditorHandle | undefined {
    return this.sourceHandles.get(path);
  }

  registerRendered = (path: string, handle: RenderedEditorHandle): (() => void) => register(this.renderedHandles, path, handle);

  registerSource = (path: string, handle: SourceEditorHandle): (() => void) => register(this.sourceHandles, path, handle);

  /** The pane or area that scrolls the document's editor. */
  scrollContainer(path: string): HTMLElement | undefined {
    return this.scrollContainers.get(path);
  }

  registerScrollContainer = (path: string, element: HTMLElement): (() => void) => register(this.scrollContainers, path, element);
}
