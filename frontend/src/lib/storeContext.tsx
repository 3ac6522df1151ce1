import { createContext, useContext, useSyncExternalStore, type ReactNode } from 'react';
import type { Store } from './store';

/** A context for one store object, with a hook that picks a value and renders again only when it changes. */
export function createStoreContext<C extends Store<S>, S>(name: string) {
  const Context = createContext<C | null>(null);

  function Provider({ controller, children }: { controller: C; children: ReactNode }) {
    return <Context.Provider value={controller}>{children}</Context.Provider>;
  }

  function useController(): C {
    const controller = useContext(Context);
    if (!controller) throw new Error(`${name} is missing its provider.`);
    return controller;
  }

  function useSelected<T>(select: (state: S) => T): T {
    const controller = useController();
    return useSyncExternalStore(controller.subscribe, () => select(controller.getState()));
  }

  return { Provider, useController, useSelected };
}
