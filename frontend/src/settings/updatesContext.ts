import { createStoreContext } from '../lib/storeContext';
import type { UpdatesController, UpdatesState } from './updates';

const updates = createStoreContext<UpdatesController, UpdatesState>('UpdatesController');

export const UpdatesProvider = updates.Provider;
export const useUpdates = updates.useController;
export const useUpdatesState = updates.useSelected;
