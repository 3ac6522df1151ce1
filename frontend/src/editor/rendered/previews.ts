// Full-window previews of an image or a diagram, zoomed with the toolbar, the wheel or keys and
// panned by dragging.
import { INITIAL_VIEW, widenedFrame, zoomedView, type Box, type PreviewView } from './previewGeometry';

export interface ImagePreview {
  alt: string;
  src: string;
  title: string;
}

export interface DiagramPreview {
  isEmpty: boolean;
  isError: boolean;
  message: string;
  svg: string | null;
  title: string;
}

/** The preview that is open, closed before another one opens. */
let closeOpenPreview: (() => void) | null = null;

function toolbarButton(label: string, text: string, action: () => void): HTMLButtonElement {
  const element = document.createElement('button');
  element.type = 'button';
  element.className = 'preview-toolbar-button';
  element.setAttribute('aria-label', label);
  element.title = label;
  element.textContent = text;
  element.addEventListener('click', action);
  return element;
}

interface PreviewOptions {
  overlayClass: string;
  title: string;
  resetLabel: string;
  content: HTMLElement;
  /** Set on the content while it is zoomed above 1. */
  zoomedClass?: string;
}

/** Opens a preview dialog over the window; "Close preview" or Escape ends it and gives the focus back. */
function openPreview({ overlayClass, title, resetLabel, content, zoomedClass }: PreviewOptions): () => void {
  closeOpenPreview?.();
  let view = INITIAL_VIEW;
  const overlay = document.createElement('div');
  overlay.className = `preview-overlay ${overlayClass}`;
  overlay.setAttribute('role', 'dialog');
  overlay.setAttribute('aria-modal', 'true');
  overlay.setAttribute('aria-label', title);
  overlay.tabIndex = -1;
  const stage = document.createElement('div');
  stage.className = 'preview-stage';
  const frame = document.createElement('div');
  frame.className = 'preview-content';
  frame.append(content);
  stage.append(frame);
  const percent = document.createElement('span');
  percent.className = 'preview-zoom-value';

  const show = (next: PreviewView) => {
    view = next;
    frame.style.transform = `translate(${view.x}px, ${view.y}px) scale(${view.zoom})`;
    percent.textContent = `${Math.round(view.zoom * 100)}%`;
    if (zoomedClass) content.classList.toggle(zoomedClass, view.zoom > 1);
  };
  const zoom = (direction: 1 | -1) => show(zoomedView(view, direction));
  const reset = () => show(INITIAL_VIEW);

  const toolbar = document.createElement('div');
  toolbar.className = 'preview-toolbar';
  toolbar.append(
    toolbarButton('Zoom out', '−', () => zoom(-1)),
    percent,
    toolbarButton('Zoom in', '+', () => zoom(1)),
    toolbarButton(resetLabel, resetLabel, reset),
    toolbarButton('Close preview', '×', () => close()),
  );
  overlay.append(toolbar, stage);

  stage.addEventListener(
    'wheel',
    (event) => {
      event.preventDefault();
      zoom(event.deltaY > 0 ? -1 : 1);
    },
    { passive: false },
  );
  frame.addEventListener('dblclick', reset);
  stage.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const start = { x: event.clientX - view.x, y: event.clientY - view.y };
    stage.setPointerCapture(event.pointerId);
    stage.classList.add('is-panning');
    const move = (moved: PointerEvent) => show({ ...view, x: moved.clientX - start.x, y: moved.clientY - start.y });
    const end = () => {
      stage.classList.remove('is-panning');
      stage.removeEventListener('pointermove', move);
      stage.removeEventListener('pointerup', end);
      stage.removeEventListener('pointercancel', end);
    };
    stage.addEventListener('pointermove', move);
    stage.addEventListener('pointerup', end);
    stage.addEventListener('pointercancel', end);
  });
  // Keys act anywhere in the window while the preview is open, before the shell or an editor sees them.
  const onKey = (event: KeyboardEvent) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const actions: Record<string, () => void> = {
      '+': () => zoom(1),
      '=': () => zoom(1),
      '-': () => zoom(-1),
      '0': reset,
      Escape: () => close(),
    };
    const action = actions[event.key];
    if (!action) return;
    event.preventDefault();
    event.stopPropagation();
    action();
  };
  const focusBefore = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  window.addEventListener('keydown', onKey, true);
  const close = () => {
    if (closeOpenPreview !== close) return;
    closeOpenPreview = null;
    window.removeEventListener('keydown', onKey, true);
    overlay.remove();
    focusBefore?.focus({ preventScroll: true });
  };
  closeOpenPreview = close;
  show(INITIAL_VIEW);
  document.body.append(overlay);
  overlay.focus({ preventScroll: true });
  return close;
}

export function openImagePreview(image: ImagePreview): () => void {
  const element = document.createElement('img');
  element.className = 'image-preview-image';
  element.src = image.src;
  element.alt = image.alt;
  element.title = image.title;
  element.draggable = false;
  return openPreview({
    overlayClass: 'image-preview-overlay',
    title: image.title,
    resetLabel: 'Reset zoom',
    content: element,
    zoomedClass: 'is-zoomed',
  });
}

export function openDiagramPreview(diagram: DiagramPreview): () => void {
  const canvas = document.createElement('div');
  canvas.className = 'mermaid-preview-canvas';
  if (diagram.svg) {
    // Sanitised when it was rendered.
    canvas.innerHTML = diagram.svg;
  } else {
    const message = document.createElement('p');
    message.className = diagram.isError ? 'mermaid-preview-message is-error' : 'mermaid-preview-message';
    message.textContent = diagram.message;
    canvas.append(message);
  }
  return openPreview({ overlayClass: 'mermaid-preview-overlay', title: diagram.title, resetLabel: 'Reset view', content: canvas });
}

const boxOf = (rect: { x: number; y: number; width: number; height: number } | null | undefined): Box | null =>
  rect ? { x: rect.x, y: rect.y, width: rect.width, height: rect.height } : null;

/** A copy of a shown diagram framed for the preview: nothing at its edges cut off, drawn at its own size. */
export function previewSvg(svg: SVGSVGElement): string {
  let drawn: Box | null = null;
  try {
    drawn = boxOf(svg.getBBox());
  } catch {
    // A drawing that is not laid out has no box of its own: the view box stands.
  }
  const frame = widenedFrame(boxOf(svg.viewBox.baseVal), drawn);
  const copy = svg.cloneNode(true) as SVGSVGElement;
  copy.setAttribute('viewBox', frame.viewBox);
  copy.setAttribute('width', String(frame.width));
  copy.setAttribute('height', String(frame.height));
  copy.removeAttribute('preserveAspectRatio');
  Object.assign(copy.style, { maxWidth: 'none', overflow: 'visible', background: 'transparent' });
  return copy.outerHTML;
}

/** A double click on an image of the document opens it in the image preview. */
export function previewDoubleClickedImage(event: MouseEvent): boolean {
  const image = event.target instanceof HTMLImageElement && event.target.classList.contains('mendrel-image') ? event.target : null;
  const src = image?.currentSrc || image?.src;
  if (!image || !src) return false;
  const alt = image.alt || image.title || 'Image preview';
  openImagePreview({ alt, src, title: image.title || alt });
  event.preventDefault();
  return true;
}
