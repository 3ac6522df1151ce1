// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_TOAST_MS, ToastViewport, useToasts, type ToastRequest } from './toasts';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function mountToasts() {
  let show: (request: ToastRequest) => number = () => 0;
  function Toasts() {
    const { toasts, showToast, dismissToast } = useToasts();
    show = showToast;
    return <ToastViewport toasts={toasts} onDismiss={dismissToast} />;
  }
  const container = document.createElement('div');
  const root = createRoot(container);
  act(() => root.render(<Toasts />));
  const titles = () => [...container.querySelectorAll('.toast-title')].map((title) => title.textContent);
  return { show: (request: ToastRequest) => show(request), titles, unmount: () => act(() => root.unmount()) };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('toasts', () => {
  it('stay their time from when they are drawn, though the page was held between the ask and the drawing', () => {
    vi.useFakeTimers();
    const { show, titles, unmount } = mountToasts();
    act(() => {
      show({ type: 'info', title: 'File Updated', description: 'a.md was reloaded from disk.' });
      show({ type: 'info', title: 'Kept', description: 'Until dismissed.', durationMs: 0 });
      // The page is held longer than a toast's time before it draws again.
      vi.advanceTimersByTime(DEFAULT_TOAST_MS * 2);
    });
    expect(titles()).toEqual(['File Updated', 'Kept']);
    act(() => vi.advanceTimersByTime(DEFAULT_TOAST_MS - 1));
    expect(titles()).toEqual(['File Updated', 'Kept']);
    act(() => vi.advanceTimersByTime(1));
    expect(titles()).toEqual(['Kept']);
    unmount();
  });
});
