// The shell's side of the agent palette: it captures the selection when the palette opens,
// paints it, places the palette over it and keeps the selection in view as the canvas opens.
import { useCallback, useMemo, useRef, useState } from 'react';
import type { AgentRuntimeContext } from '../bridge/types';
import {
  anchorAmong,
  centerPosition,
  firstAmong,
  NO_WINDOW_POSITION,
  SCROLL_BACK_MARGIN,
  selectionPosition,
  TOP_OFFSET,
  topBounds,
  type Box,
  type PalettePosition,
} from './placement';

export const AGENT_SELECTION_HIGHLIGHT = 'mendrel-agent-selection';
const SCROLL_STEP_MIN = 4;
const CANVAS_GAP = 12;

interface HighlightRegistry {
  set(name: string, highlight: unknown): void;
  delete(name: string): void;
}

function highlights(): { registry: HighlightRegistry; make: (range: Range) => unknown } | null {
  const css = globalThis.CSS as unknown as { highlights?: HighlightRegistry } | undefined;
  const Highlight = (globalThis as unknown as { Highlight?: new (range: Range) => unknown }).Highlight;
  if (!css?.highlights || !Highlight) return null;
  return { registry: css.highlights, make: (range) => new Highlight(range) };
}

const toBox = (rect: DOMRect): Box => ({
  left: rect.left,
  top: rect.top,
  right: rect.right,
  bottom: rect.bottom,
  width: rect.width,
  height: rect.height,
});

/** The selection's range when it is worth capturing: not collapsed, not blank, inside a rendered editor. */
export function captureSelection(): Range | null {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  if (range.collapsed || range.toString().trim() === '') return null;
  const ancestor = range.commonAncestorContainer;
  const element = ancestor instanceof Element ? ancestor : ancestor.parentElement;
  return element?.closest('.mendrel-editor') ? range.cloneRange() : null;
}

function scrollContainer(range: Range | null): HTMLElement | null {
  const node = range?.commonAncestorContainer ?? null;
  const element = node instanceof Element ? node : (node?.parentElement ?? null);
  return element?.closest<HTMLElement>('.editor-pane-scroll, .editor-scroll-area') ?? null;
}

function paneBox(range: Range | null): Box | null {
  const pane = scrollContainer(range) ?? document.querySelector('.editor-scroll-area') ?? document.querySelector('.editor-container');
  return pane ? toBox(pane.getBoundingClientRect()) : null;
}

function collapsedBoxes(range: Range, toStart: boolean): Box[] {
  const collapsed = range.cloneRange();
  collapsed.collapse(toStart);
  const boxes = Array.from(collapsed.getClientRects(), toBox).filter((box) => box.height > 0);
  if (boxes.length > 0) return boxes;
  const own = toBox(collapsed.getBoundingClientRect());
  return own.height > 0 ? [own] : [];
}

/** The box under which the palette stands: the selection's end. */
export function endAnchor(range: Range | null): Box | null {
  if (!range) return null;
  return collapsedBoxes(range, false).at(-1) ?? anchorAmong(Array.from(range.getClientRects(), toBox));
}

function startBox(range: Range): Box | null {
  return collapsedBoxes(range, true)[0] ?? firstAmong(Array.from(range.getClientRects(), toBox));
}

function viewport() {
  return { width: window.innerWidth, height: window.innerHeight };
}

export function palettePosition(range: Range | null, canvasOpen: boolean): PalettePosition {
  if (typeof window === 'undefined') return NO_WINDOW_POSITION;
  const pane = paneBox(range);
  return range ? selectionPosition(viewport(), pane, endAnchor(range), canvasOpen) : centerPosition(viewport(), pane, canvasOpen);
}

/**
 * The palette's visibility, position, runtime context and captured selection. `buildContext`
 * makes the context for the selected text when the palette opens.
 */
export function useAgentPaletteAnchor(
  onOpen: () => void,
  buildContext: (selectedText: string) => AgentRuntimeContext,
  refocusEditor: () => void,
) {
  const [visible, setVisible] = useState(false);
  const [position, setPosition] = useState<PalettePosition>(() => palettePosition(null, false));
  const [context, setContext] = useState<AgentRuntimeContext>({ workspaceType: 'none' });
  const visibleRef = useRef(false);
  const rangeRef = useRef<Range | null>(null);
  const canvasOpenRef = useRef(false);
  const inputs = useRef({ onOpen, buildContext, refocusEditor });
  inputs.current = { onOpen, buildContext, refocusEditor };

  const place = useCallback(() => {
    if (visibleRef.current) setPosition(palettePosition(rangeRef.current, canvasOpenRef.current));
  }, []);

  const open = useCallback(() => {
    const range = captureSelection();
    rangeRef.current = range;
    setContext(inputs.current.buildContext(range?.toString() ?? ''));
    const registry = highlights();
    if (registry && range) registry.registry.set(AGENT_SELECTION_HIGHLIGHT, registry.make(range));
    visibleRef.current = true;
    setVisible(true);
    inputs.current.onOpen();
    place();
    requestAnimationFrame(place);
  }, [place]);

  /** Closes the palette; true when it was open. */
  const close = useCallback(() => {
    if (!visibleRef.current) return false;
    visibleRef.current = false;
    rangeRef.current = null;
    highlights()?.registry.delete(AGENT_SELECTION_HIGHLIGHT);
    setVisible(false);
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && focused.closest('.agent-overlay')) {
      focused.blur();
      inputs.current.refocusEditor();
    }
    return true;
  }, []);

  // The selection stays visible above the palette as its canvas opens.
  const onCanvasOpen = useCallback(() => {
    canvasOpenRef.current = true;
    const range = rangeRef.current;
    const anchor = endAnchor(range);
    const container = scrollContainer(range);
    if (range && anchor && container) {
      const target = centerPosition(viewport(), paneBox(range), true).top - CANVAS_GAP;
      const difference = anchor.bottom - target;
      if (Math.abs(difference) >= SCROLL_STEP_MIN) {
        container.scrollTop += difference;
        requestAnimationFrame(place);
        return;
      }
    }
    place();
  }, [place]);

  // ...and the view scrolls back as it closes, as far as the selection's start allows.
  const onCanvasClose = useCallback(() => {
    canvasOpenRef.current = false;
    const range = rangeRef.current;
    const container = scrollContainer(range);
    const pane = paneBox(range);
    const start = range ? startBox(range) : null;
    if (range && container && pane && start && endAnchor(range)) {
      const upwardRoom = Math.max(0, pane.top + SCROLL_BACK_MARGIN - start.top);
      const lowest = topBounds(viewport(), pane, false).lowest;
      const downwardNeed = Math.max(
        0,
        Math.max(pane.top + TOP_OFFSET, lowest) - selectionPosition(viewport(), pane, endAnchor(range), false).top,
      );
      const step = Math.min(upwardRoom, downwardNeed);
      if (step >= SCROLL_STEP_MIN) {
        container.scrollTop -= step;
        requestAnimationFrame(place);
        return;
      }
    }
    place();
  }, [place]);

  /** The context the palette sends with, replaced after a save carried it to another scope. */
  const replaceContext = useCallback((next: AgentRuntimeContext) => setContext(next), []);

  return useMemo(
    () => ({ visible, position, context, open, close, place, onCanvasOpen, onCanvasClose, replaceContext }),
    [visible, position, context, open, close, place, onCanvasOpen, onCanvasClose, replaceContext],
  );
}
