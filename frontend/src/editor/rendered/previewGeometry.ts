// The arithmetic of the full-window previews and of the diagram view button, apart from the DOM.

/** Pan offset in pixels and zoom of a preview. */
export interface PreviewView {
  x: number;
  y: number;
  zoom: number;
}

export const INITIAL_VIEW: PreviewView = { x: 0, y: 0, zoom: 1 };
const ZOOM_MIN = 0.25;
const ZOOM_MAX = 4;
const ZOOM_STEP = 0.2;

const roundTo2 = (value: number) => Math.round(value * 100) / 100;

/** The view one zoom step in (+1) or out (-1); the pan scales with the zoom so the same point stays centred. */
export function zoomedView(view: PreviewView, direction: 1 | -1): PreviewView {
  const zoom = roundTo2(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, view.zoom + direction * ZOOM_STEP)));
  const ratio = zoom / view.zoom;
  return { x: view.x * ratio, y: view.y * ratio, zoom };
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface WidenedFrame {
  viewBox: string;
  width: number;
  height: number;
}

/**
 * The frame a diagram is previewed in: the union of its view box and what it actually draws,
 * widened on every side so that strokes and labels at the edges are not cut off.
 */
export function widenedFrame(viewBox: Box | null, drawn: Box | null): WidenedFrame {
  const boxes = [viewBox, drawn].filter((box): box is Box => box !== null && box.width > 0 && box.height > 0);
  const left = Math.min(...boxes.map((box) => box.x), boxes.length ? Infinity : 0);
  const top = Math.min(...boxes.map((box) => box.y), boxes.length ? Infinity : 0);
  const right = Math.max(...boxes.map((box) => box.x + box.width), 0);
  const bottom = Math.max(...boxes.map((box) => box.y + box.height), 0);
  const padX = Math.max(24, (right - left) * 0.035);
  const padY = Math.max(24, (bottom - top) * 0.035);
  const width = right - left + 2 * padX;
  const height = bottom - top + 2 * padY;
  return {
    viewBox: [left - padX, top - padY, width, height].map((value) => String(roundTo2(value))).join(' '),
    width: Math.ceil(width),
    height: Math.ceil(height),
  };
}

export interface Point {
  x: number;
  y: number;
}

export const enlarged = (box: Box, by: number): Box => ({
  x: box.x - by,
  y: box.y - by,
  width: box.width + 2 * by,
  height: box.height + 2 * by,
});

const contains = (box: Box, point: Point) =>
  point.x >= box.x && point.x <= box.x + box.width && point.y >= box.y && point.y <= box.y + box.height;

function inTriangle(point: Point, a: Point, b: Point, c: Point): boolean {
  const side = (p: Point, q: Point, r: Point) => (p.x - r.x) * (q.y - r.y) - (q.x - r.x) * (p.y - r.y);
  const d1 = side(point, a, b);
  const d2 = side(point, b, c);
  const d3 = side(point, c, a);
  const negative = d1 < 0 || d2 < 0 || d3 < 0;
  const positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}

/** Where the pointer may travel after leaving a diagram without its view button hiding at once. */
export interface GraceArea {
  button: Box;
  node: Box;
  leftAt: Point;
  expiresAt: number;
}

const BUTTON_GRACE_PX = 18;
const NODE_GRACE_PX = 8;
export const GRACE_MS = 950;

export function graceArea(button: Box, node: Box, leftAt: Point, now: number): GraceArea {
  return { button: enlarged(button, BUTTON_GRACE_PX), node: enlarged(node, NODE_GRACE_PX), leftAt, expiresAt: now + GRACE_MS };
}

/**
 * Whether the pointer is still on its way to the button: inside either box, or inside the
 * triangle from the point where it left to the button's near side.
 */
export function inGraceArea(grace: GraceArea, point: Point, now: number): boolean {
  if (now > grace.expiresAt) return false;
  if (contains(grace.button, point) || contains(grace.node, point)) return true;
  const { button } = grace;
  const nearX = grace.leftAt.x >= button.x + button.width / 2 ? button.x + button.width : button.x;
  return inTriangle(point, grace.leftAt, { x: nearX, y: button.y }, { x: nearX, y: button.y + button.height });
}
