/**
 * State that the page's views read through `useSyncExternalStore`: one snapshot, replaced
 * whole on every change so a view can compare by identity, and the listeners told of it.
 * Controllers extend it and change their state only through `update` (or `notify` after
 * setting `state` themselves).
 */
export class Store<S> {
  private readonly listeners = new Set<() => void>();

  constructor(protected state: S) {}

  getState = (): S => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Merges a change into a new snapshot and tells every listener. */
  protected update(change: Partial<S>): void {
    this.state = { ...this.state, ...change };
    this.notify();
  }

  protected notify(): void {
    for (const listener of this.listeners) listener();
  }
}
