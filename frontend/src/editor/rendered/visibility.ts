// Work for blocks out of sight (math, diagrams) waits until they scroll into view.
const pending = new WeakMap<Element, () => void>();
let observer: IntersectionObserver | null = null;

function sharedObserver(): IntersectionObserver | null {
  if (typeof IntersectionObserver === 'undefined') return null;
  observer ??= new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        const callback = pending.get(entry.target);
        pending.delete(entry.target);
        observer!.unobserve(entry.target);
        callback?.();
      }
    },
    { rootMargin: '400px 0px' },
  );
  return observer;
}

/** Runs `callback` once `element` is near the view (at once where that cannot be told); the latest callback wins. */
export function whenVisible(element: Element, callback: () => void): void {
  const shared = sharedObserver();
  if (!shared) {
    callback();
    return;
  }
  pending.set(element, callback);
  shared.observe(element);
}

/** Runs at once the waiting work of every element inside `root`, for a copy that must show everything. */
export function runPendingWithin(root: Element): void {
  for (const element of root.querySelectorAll('*')) {
    const callback = pending.get(element);
    if (!callback) continue;
    pending.delete(element);
    observer?.unobserve(element);
    callback();
  }
}
