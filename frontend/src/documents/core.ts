import type { EditorHandles } from './editorHandles';
import type { DocumentsEnv } from './env';
import type { DocumentsState } from './state';

/** What the parts of the documents controller share: the state, its one way of changing, and the editors. */
export interface DocumentsCore {
  readonly env: DocumentsEnv;
  readonly handles: EditorHandles;
  getState(): DocumentsState;
  commit(patch: Partial<DocumentsState>): void;
  subscribe(listener: () => void): () => void;
  /** Shows the document, with the group it is drawn in. */
  activate(path: string, groupPaths?: readonly string[]): void;
}
