import type { RenderedEditorHandle, SourceEditorHandle } from '../editor/handles';

function register<H>(handles: Map<string, H>, path: string, handle: H): () => void {
  handles.set(path, handle);
  // A fresh editor for the same path may register before the old one unregisters.
  return () => {
    if (handles.get(path) === handle) handles.delete(path);
  };
}

/** The handles of the mounted editors, by document path. */
export class EditorHandles {
  private readonly renderedHandles = new Map<string, RenderedEditorHandle>();
  private readonly sourceHandles = new Map<string, SourceEditorHandle>();

  rendered(path: string): RenderedEditorHandle | undefined {
    return this.renderedHandles.get(path);
  }

  source(path: string): SourceEditorHandle | undefined {
    return this.sourceHandles.get(path);
  }

  registerRendered = (path: string, handle: RenderedEditorHandle): (() => void) =>
    register(this.renderedHandles, path, handle);

  registerSource = (path: string, handle: SourceEditorHandle): (() => void) => register(this.sourceHandles, path, handle);
}
