// Where the palette stands: centred in the editor pane, or just under the selected text.

export interface PalettePosition {
  left: number;
  top: number;
  width: number;
  mode: 'center' | 'selection';
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

export interface Viewport {
  width: number;
  height: number;
}

const WIDEST = 760;
const NARROWEST = 280;
const SIDE_MARGIN = 16;
const SELECTION_GAP = 12;
const PROMPT_RESERVE = 188;
const CANVAS_RESERVE = 280;
const BOTTOM_MARGIN = 24;
export const SCROLL_BACK_MARGIN = 24;
export const TOP_OFFSET = 54;

export const NO_WINDOW_POSITION: PalettePosition = { left: 380, mode: 'center', top: 140, width: 760 };

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);

/** The highest and lowest top the palette may take in the pane. */
export function topBounds(viewport: Viewport, pane: Box | null, canvasOpen: boolean): { highest: number; lowest: number } {
  const highest = (pane?.top ?? 0) + TOP_OFFSET;
  const reserve = PROMPT_RESERVE + (canvasOpen ? CANVAS_RESERVE : 0);
  let lowest = viewport.height - reserve - BOTTOM_MARGIN;
  if (pane) lowest = Math.min(lowest, pane.bottom - reserve - BOTTOM_MARGIN);
  return { highest, lowest: Math.max(lowest, highest) };
}

export function centerPosition(viewport: Viewport, pane: Box | null, canvasOpen: boolean): PalettePosition {
  let width = Math.min(WIDEST, Math.max(NARROWEST, viewport.width - 2 * SIDE_MARGIN));
  if (pane) width = Math.min(width, Math.max(NARROWEST, pane.width - 2 * SIDE_MARGIN));
  let left = width / 2;
  if (pane) {
    left = clamp(pane.left + pane.width / 2, width / 2 + SIDE_MARGIN, viewport.width - width / 2 - SIDE_MARGIN);
    left = clamp(left, pane.left + width / 2, pane.right - width / 2);
  }
  const { highest, lowest } = topBounds(viewport, pane, canvasOpen);
  const preferred = pane ? pane.top + clamp(pane.height * 0.14, 76, 132) : clamp(viewport.height * 0.22, 92, 180);
  return { left, top: clamp(preferred, highest, lowest), width, mode: 'center' };
}

/** Under the selection's end anchor, else centred. */
export function selectionPosition(viewport: Viewport, pane: Box | null, anchor: Box | null, canvasOpen: boolean): PalettePosition {
  const centre = centerPosition(viewport, pane, canvasOpen);
  if (!anchor) return centre;
  const { highest, lowest } = topBounds(viewport, pane, canvasOpen);
  return { ...centre, mode: 'selection', top: clamp(anchor.bottom + SELECTION_GAP, highest, lowest) };
}

/** The line box that stands for a selection's end among its line boxes. */
export function anchorAmong(boxes: readonly Box[]): Box | null {
  const visible = boxes.filter((box) => box.width > 0 && box.height > 0);
  if (visible.length === 0) return null;
  let candidates = visible;
  if (visible.length > 1) {
    const heights = visible.map((box) => box.height).sort((a, b) => a - b);
    const median = heights[Math.floor(heights.length / 2)]!;
    const limit = Math.max(36, Math.min(84, 2.5 * median));
    const usual = visible.filter((box) => box.height <= limit);
    if (usual.length > 0) candidates = usual;
  }
  return candidates.reduce((best, box) => {
    if (Math.abs(box.bottom - best.bottom) <= 1) return box.right > best.right ? box : best;
    return box.bottom > best.bottom ? box : best;
  });
}

/** The same boxes filtered as for the anchor, the first of them (for the selection's start). */
export function firstAmong(boxes: readonly Box[]): Box | null {
  return boxes.find((box) => box.width > 0 && box.height > 0) ?? null;
}
