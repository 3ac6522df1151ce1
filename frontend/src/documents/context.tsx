import { createContext, useContext, useSyncExternalStore, type ReactNode } from 'react';
import type { DocumentsController } from './controller';
import type { DocumentsState } from './state';

const DocumentsContext = createContext<DocumentsController | null>(null);

export function DocumentsProvider({ controller, children }: { controller: DocumentsController; children: ReactNode }) {
  return <DocumentsContext.Provider value={controller}>{children}</DocumentsContext.Provider>;
}

export function useDocuments(): DocumentsController {
  const controller = useContext(DocumentsContext);
  if (!controller) throw new Error('useDocuments needs a DocumentsProvider.');
  return controller;
}

/** A value picked from the documents state; the component renders again only when it changes. */
export function useDocumentsState<T>(select: (state: DocumentsState) => T): T {
  const controller = useDocuments();
  return useSyncExternalStore(controller.subscribe, () => select(controller.getState()));
}
