import { createStoreContext } from '../lib/storeContext';
import type { TreeController, TreeState } from './treeController';

const tree = createStoreContext<TreeController, TreeState>('TreeController');

export const TreeProvider = tree.Provider;
export const useTree = tree.useController;
export const useTreeState = tree.useSelected;
