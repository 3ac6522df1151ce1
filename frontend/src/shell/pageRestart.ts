// The native side loads the page again, at this fragment, when the web view's process ended.
const RESTARTED_FRAGMENT = '#page-restarted';

/** Whether this page replaces one whose process ended; the address loses the mark. */
export function takePageRestart(): boolean {
  if (typeof location === 'undefined' || location.hash !== RESTARTED_FRAGMENT) return false;
  history.replaceState(history.state, '', location.pathname + location.search);
  return true;
}
