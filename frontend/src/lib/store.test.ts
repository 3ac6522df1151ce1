import { describe, expect, it } from 'vitest';
import { Store } from './store';

class Counter extends Store<{ count: number; label: string }> {
  constructor() {
    super({ count: 0, label: 'start' });
  }

  bump(): void {
    this.update({ count: this.state.count + 1 });
  }
}

describe('Store', () => {
  it('hands out a new snapshot per change, keeps the fields not changed, and stops telling a listener that left', () => {
    const store = new Counter();
    const heard: string[] = [];
    const leave = store.subscribe(() => heard.push('a'));
    store.subscribe(() => heard.push('b'));
    const before = store.getState();

    store.bump();
    expect(store.getState()).toEqual({ count: 1, label: 'start' });
    expect(store.getState()).not.toBe(before);
    expect(before.count).toBe(0);

    leave();
    store.bump();
    expect(heard).toEqual(['a', 'b', 'b']);
  });
});
