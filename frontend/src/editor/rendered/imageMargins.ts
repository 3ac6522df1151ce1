// A click in the empty space beside an image on a line of its own selects the image, which is
// otherwise hard to hit: a caret beside it is all such a click would give.
import { NodeSelection } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';

/** The image nearest to a point at its height but outside it, on a line that holds images alone. */
function imageBeside(view: EditorView, x: number, y: number): HTMLImageElement | null {
  let nearest: { image: HTMLImageElement; distance: number } | null = null;
  for (const image of view.dom.querySelectorAll<HTMLImageElement>('img.mendrel-image')) {
    const box = image.getBoundingClientRect();
    if (y < box.top || y > box.bottom || (x >= box.left && x <= box.right)) continue;
    if (image.parentElement?.textContent?.trim() !== '') continue;
    const distance = x < box.left ? box.left - x : x - box.right;
    if (!nearest || distance < nearest.distance) nearest = { image, distance };
  }
  return nearest?.image ?? null;
}

export function selectImageBesideClick(view: EditorView, event: MouseEvent): boolean {
  if (event.button !== 0 || event.shiftKey || (event.target as Element | null)?.closest?.('img')) return false;
  const editor = view.dom.getBoundingClientRect();
  if (event.clientX < editor.left || event.clientX > editor.right) return false;
  const image = imageBeside(view, event.clientX, event.clientY);
  if (!image) return false;
  const position = view.posAtDOM(image, 0);
  const at = [position, position - 1].find((candidate) => view.state.doc.nodeAt(candidate)?.type.name === 'image');
  if (at === undefined) return false;
  event.preventDefault();
  view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, at)));
  view.focus();
  return true;
}
