import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { hasNativeSide, type MendrelBridge } from '../bridge';
import type { DocumentsSlot } from '../documents/slot';
import { reportRejection } from '../lib/rejections';
import { takeQueuedInput } from './queuedInput';

const UNSAVED_CLOSE_PROMPT = 'Close Mendrel and discard all unsaved changes?';

/**
 * The window: whether it is maximized (drawn by the page's own title bar), and its close, which
 * saves what is pending and asks before unsaved work is dropped, from the title bar or from the
 * window manager; declining keeps the window.
 */
export function useWindowState(bridge: MendrelBridge, documents: RefObject<DocumentsSlot | null>, customTitlebar: boolean) {
  const [maximized, setMaximized] = useState(false);
  const closing = useRef(false);

  const closeWindow = useCallback(async () => {
    if (closing.current) return;
    closing.current = true;
    const docs = documents.current;
    try {
      await takeQueuedInput(() => bridge.windowControls.isMaximized());
      if (docs && (await docs.settleForClose()) && !window.confirm(UNSAVED_CLOSE_PROMPT)) return;
      await docs?.discardDrafts();
      await bridge.windowControls.close().catch((reason: unknown) => {
        docs?.keepDrafts();
        throw reason;
      });
    } catch (reason) {
      reportRejection(reason);
    } finally {
      closing.current = false;
    }
  }, [bridge, documents]);

  const toggleMaximize = useCallback(
    () => bridge.windowControls.toggleMaximize().then((value) => setMaximized(value === true), reportRejection),
    [bridge],
  );

  useEffect(() => {
    if (!hasNativeSide()) return undefined;
    const stops = [bridge.windowControls.onCloseRequested(() => void closeWindow())];
    if (customTitlebar) {
      bridge.windowControls.isMaximized().then((value) => setMaximized(value === true), reportRejection);
      stops.push(bridge.windowControls.onMaximizedChange((value) => setMaximized(value === true)));
    }
    return () => stops.forEach((stop) => stop());
  }, [bridge, closeWindow, customTitlebar]);

  return { maximized, toggleMaximize, closeWindow };
}
