export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

// Space kept between a menu and the window's edges.
export const MENU_EDGE_GAP = 8;

/** Along one axis: at the pointer when it fits, else ending at the pointer, else against the far edge. */
function placeAlong(pointer: number, extent: number, room: number): number {
  if (pointer + extent <= room - MENU_EDGE_GAP) return pointer;
  if (pointer - extent >= MENU_EDGE_GAP) return pointer - extent;
  return Math.max(MENU_EDGE_GAP, room - MENU_EDGE_GAP - extent);
}

/** The top-left corner of a menu opened at the pointer, so that the whole menu stays inside the window. */
export function placeMenu(pointer: Point, menu: Size, viewport: Size): Point {
  return { x: placeAlong(pointer.x, menu.width, viewport.width), y: placeAlong(pointer.y, menu.height, viewport.height) };
}
