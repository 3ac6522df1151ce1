// The button that opens a diagram's full-window preview: shown beside a diagram the pointer is
// on, and kept a moment after the pointer leaves so that it can travel to the button.
import { graceArea, inGraceArea, type GraceArea, type Point } from './previewGeometry';

const OFFSET_LEFT = 36;
const OFFSET_TOP = 12;
const WINDOW_MARGIN = 8;
const HIDE_IN_GRACE_MS = 240;
const HIDE_OUTSIDE_MS = 180;
const RECHECK_MS = 120;
const POSTPONE_ON_MOVE_MS = 140;

/** Shows the button while the pointer is on `node` and `canView` holds; answers the function that hides it. */
export function attachViewButton(node: HTMLElement, canView: () => boolean, open: () => void): () => void {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'mermaid-control-btn';
  button.title = 'View Mermaid diagram';
  button.setAttribute('aria-label', 'View Mermaid diagram');
  button.textContent = '⤢';
  let grace: GraceArea | null = null;
  let pointer: Point = { x: 0, y: 0 };
  let timer: ReturnType<typeof setTimeout> | null = null;

  const cancelHide = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const trackPointer = (event: PointerEvent) => {
    pointer = { x: event.clientX, y: event.clientY };
    if (grace && inGraceArea(grace, pointer, Date.now())) schedule(POSTPONE_ON_MOVE_MS);
  };
  const hide = () => {
    cancelHide();
    grace = null;
    document.removeEventListener('pointermove', trackPointer, true);
    button.remove();
  };
  const check = () => {
    const hovered = node.matches(':hover') || button.matches(':hover');
    if (hovered || (grace !== null && inGraceArea(grace, pointer, Date.now()))) schedule(RECHECK_MS);
    else hide();
  };
  function schedule(delay: number): void {
    cancelHide();
    timer = setTimeout(check, delay);
  }
  const show = () => {
    cancelHide();
    grace = null;
    if (!canView()) return hide();
    const box = node.getBoundingClientRect();
    button.style.left = `${Math.max(WINDOW_MARGIN, box.left - OFFSET_LEFT)}px`;
    button.style.top = `${box.top + OFFSET_TOP}px`;
    if (!button.isConnected) document.body.append(button);
  };
  const leave = (event: PointerEvent) => {
    if (!button.isConnected) return;
    pointer = { x: event.clientX, y: event.clientY };
    grace = graceArea(button.getBoundingClientRect(), node.getBoundingClientRect(), pointer, Date.now());
    document.addEventListener('pointermove', trackPointer, true);
    schedule(inGraceArea(grace, pointer, Date.now()) ? HIDE_IN_GRACE_MS : HIDE_OUTSIDE_MS);
  };

  node.addEventListener('pointerenter', show);
  node.addEventListener('pointerleave', leave);
  button.addEventListener('pointerenter', () => {
    cancelHide();
    grace = null;
  });
  button.addEventListener('pointerleave', leave);
  // The editor keeps its selection and focus when the button is pressed.
  button.addEventListener('mousedown', (event) => event.preventDefault());
  button.addEventListener('click', () => {
    hide();
    open();
  });
  return hide;
}
