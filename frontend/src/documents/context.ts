import type { DocumentsController } from './controller';
import type { DocumentsState } from './state';
import { createStoreContext } from '../lib/storeContext';

const documents = createStoreContext<DocumentsController, DocumentsState>('DocumentsController');

export const DocumentsProvider = documents.Provider;
export const useDocuments = documents.useController;
export const useDocumentsState = documents.useSelected;
