import { createContext, useContext, useSyncExternalStore, type ReactNode } from 'react';
import type { TreeController, TreeState } from './treeController';

const TreeContext = createContext<TreeController | null>(null);

export function TreeProvider({ controller, children }: { controller: TreeController; children: ReactNode }) {
  return <TreeContext.Provider value={controller}>{children}</TreeContext.Provider>;
}

export function useTree(): TreeController {
  const controller = useContext(TreeContext);
  if (!controller) throw new Error('useTree needs a TreeProvider.');
  return controller;
}

export function useTreeState<T>(select: (state: TreeState) => T): T {
  const controller = useTree();
  return useSyncExternalStore(controller.subscribe, () => select(controller.getState()));
}
