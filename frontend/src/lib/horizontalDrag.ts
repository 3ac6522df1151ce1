import type { MouseEvent as ReactMouseEvent } from 'react';

const END_EVENTS = ['pointerup', 'pointercancel', 'mouseup', 'blur'] as const;
let finishActive: (() => void) | null = null;

/**
 * Follows a press on a resize handle until the button is released, reporting each pointer x;
 * false when the press starts no drag (another button, or a drag already under way).
 * Bind it to both pointerdown and mousedown: after a native drag and drop WebKitGTK still counts
 * the button as held, so the next press arrives as a mousedown without a pointerdown. When the
 * pointerdown does come, its default is prevented and no mousedown follows.
 */
export function followHorizontalDrag(event: ReactMouseEvent, onMove: (clientX: number) => void, onEnd: () => void): boolean {
  if (event.button !== 0 || finishActive) return false;
  event.preventDefault();
  const move = (moveEvent: MouseEvent) => onMove(moveEvent.clientX);
  const finish = () => {
    window.removeEventListener('pointermove', move);
    for (const type of END_EVENTS) window.removeEventListener(type, finish);
    finishActive = null;
    onEnd();
  };
  window.addEventListener('pointermove', move);
  for (const type of END_EVENTS) window.addEventListener(type, finish);
  finishActive = finish;
  onMove(event.clientX);
  return true;
}
