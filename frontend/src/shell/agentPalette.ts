import { useCallback, useMemo, useRef, useState } from 'react';

export const AGENT_SELECTION_HIGHLIGHT = 'mendrel-agent-selection';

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

export interface PaletteAnchor {
  range: Range | null;
  rect: { left: number; top: number; width: number; height: number } | null;
}

/**
 * The shell's side of the agent palette: it captures the selection, paints it, and keeps the
 * palette's visibility and anchor. The palette itself is built with the agent engine.
 */
export function useAgentPaletteAnchor(onOpen: () => void) {
  const [visible, setVisible] = useState(false);
  const [anchor, setAnchor] = useState<PaletteAnchor>({ range: null, rect: null });
  const visibleRef = useRef(false);
  const rangeRef = useRef<Range | null>(null);
  const onOpenRef = useRef(onOpen);
  onOpenRef.current = onOpen;

  const measure = (range: Range | null) => {
    const rect = range?.getBoundingClientRect();
    return rect ? { left: rect.left, top: rect.top, width: rect.width, height: rect.height } : null;
  };

  const place = useCallback(() => {
    if (visibleRef.current) setAnchor({ range: rangeRef.current, rect: measure(rangeRef.current) });
  }, []);

  const open = useCallback(() => {
    const selection = window.getSelection();
    const range = selection && selection.rangeCount > 0 ? selection.getRangeAt(0).cloneRange() : null;
    rangeRef.current = range;
    const registry = highlights();
    if (registry && range && !range.collapsed) registry.registry.set(AGENT_SELECTION_HIGHLIGHT, registry.make(range));
    visibleRef.current = true;
    setVisible(true);
    onOpenRef.current();
    setAnchor({ range, rect: measure(range) });
    requestAnimationFrame(place);
  }, [place]);

  /** Closes the palette; true when it was open. */
  const close = useCallback(() => {
    if (!visibleRef.current) return false;
    visibleRef.current = false;
    rangeRef.current = null;
    highlights()?.registry.delete(AGENT_SELECTION_HIGHLIGHT);
    setVisible(false);
    setAnchor({ range: null, rect: null });
    return true;
  }, []);

  return useMemo(() => ({ visible, anchor, open, close, place }), [visible, anchor, open, close, place]);
}
