import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { MendrelBridge } from '../bridge';
import type { DocumentsSlot } from '../documents/slot';

const twoFrames = (callback: () => void) => requestAnimationFrame(() => requestAnimationFrame(callback));

/**
 * Focus mode: the active document alone fills the screen, in a full-screen window when the
 * native side grants one, else in the page's own full-screen mode.
 */
export function useFocusMode(bridge: MendrelBridge, documents: () => DocumentsSlot | null, beforeEnter: () => void) {
  const [active, setActive] = useState(false);
  const activeRef = useRef(false);
  const paletteClose = useRef<(() => boolean) | null>(null);
  const inputs = useRef({ documents, beforeEnter });
  inputs.current = { documents, beforeEnter };

  const set = (value: boolean) => {
    activeRef.current = value;
    setActive(value);
  };

  const leave = useCallback(() => {
    if (!activeRef.current) return;
    set(false);
    bridge.windowControls.setFullscreen(false).catch(() => {
      if (document.fullscreenElement) void document.exitFullscreen().catch(() => undefined);
    });
  }, [bridge]);

  const enter = useCallback(() => {
    const { documents, beforeEnter } = inputs.current;
    const docs = documents();
    if (!docs?.active) return;
    const offset = docs.cursorOffset();
    beforeEnter();
    set(true);
    const refocus = () => documents()?.focusActive(offset);
    twoFrames(refocus);
    const pageFullscreen = () =>
      document.documentElement.requestFullscreen().then(refocus, () => {
        set(false);
      });
    bridge.windowControls.setFullscreen(true).then(
      (granted) => (granted === true ? refocus() : pageFullscreen()),
      () => pageFullscreen(),
    );
  }, [bridge]);

  // Escape in focus mode: close the palette if it is open, otherwise leave. Heard on the
  // document, so an open preview (which takes the keys at the window and stops them) closes alone.
  useEffect(() => {
    if (!active) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      if (paletteClose.current?.()) return;
      leave();
    };
    const onFullscreenChange = () => {
      if (!document.fullscreenElement && activeRef.current) set(false);
    };
    document.addEventListener('keydown', onKeyDown, true);
    document.addEventListener('fullscreenchange', onFullscreenChange);
    return () => {
      document.removeEventListener('keydown', onKeyDown, true);
      document.removeEventListener('fullscreenchange', onFullscreenChange);
    };
  }, [active, leave]);

  return useMemo(
    () => ({
      active,
      enter,
      leave,
      /** The palette registers how to close itself; it answers true when it was open. */
      setPaletteCloser: (closer: (() => boolean) | null) => {
        paletteClose.current = closer;
      },
    }),
    [active, enter, leave],
  );
}
