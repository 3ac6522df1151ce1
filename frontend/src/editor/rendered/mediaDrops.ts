// Media dragged onto the rendered editor from elsewhere: files, an image from a web page, a link to
// a medium. The editor's box shows a frame while such a drag is over it, and a drop anywhere in
// the box (the margins around the content too) lands at the nearest place in the document.
import type { Editor } from '@tiptap/core';
import type { EditorView } from '@tiptap/pm/view';
import type { EditorServices } from './services';
import { attachMediaFiles, distinctMediaFiles, mediaKind } from './mediaIntake';
import { insertMediaSource, mediaNodeForSource } from './mediaSources';
import { htmlImageSource, isLocalPath, isUsableMediaSource, markdownImageSource, mediaSourceInText } from './pasteIntake';

export const DRAG_HIGHLIGHT = 'is-media-drag-over';
// Lower case: a data transfer lists the types it was given that way.
const DRAG_TYPES = ['files', 'text/uri-list', 'downloadurl'];

export interface DroppedSource {
  source: string;
  forceImage: boolean;
}

/** Whether a drag carries what the editor takes in: files, links, a download or an HTML image. */
export function isMediaDrag(data: DataTransfer | null): boolean {
  if (!data) return false;
  if (data.files.length > 0 || [...(data.items ?? [])].some((item) => item.kind === 'file')) return true;
  if ([...data.types].some((type) => DRAG_TYPES.includes(type.toLowerCase()))) return true;
  // The HTML of a drag can be read only at the drop; until then it does not count.
  return /<img\b/i.test(data.getData('text/html'));
}

/** The files a paste or drop carries, each once. */
export function transferFiles(data: DataTransfer): File[] {
  const files = [...data.files];
  for (const item of data.items ?? []) {
    const file = item.kind === 'file' ? item.getAsFile() : null;
    if (file) files.push(file);
  }
  return distinctMediaFiles(files);
}

/**
 * The medium a drop without files names: an image in its HTML, the address of a download or the
 * first link that names a medium, a Markdown image or a medium in its text.
 */
export function droppedSource(data: DataTransfer, namesMedium: (source: string) => boolean): DroppedSource | null {
  const image = htmlImageSource(data.getData('text/html'));
  if (image) return { source: image, forceImage: true };
  const isMedium = (source: string) =>
    isUsableMediaSource(source) && (namesMedium(source) || (isLocalPath(source) && mediaKind('', source) !== null));
  // "DownloadURL" is "{type}:{file name}:{address}".
  const download = data.getData('DownloadURL');
  const address = download.split(':').slice(2).join(':').trim();
  const downloadKind = mediaKind(download.slice(0, Math.max(0, download.indexOf(':'))), '');
  if (address && (isMedium(address) || (downloadKind !== null && isUsableMediaSource(address)))) {
    return { source: address, forceImage: (downloadKind ?? mediaKind('', address)) === 'image' };
  }
  const link = data
    .getData('text/uri-list')
    .split(/\r?\n/)
    .map((line) => line.trim())
    .find((line) => line !== '' && !line.startsWith('#'));
  if (link && isMedium(link)) return { source: link, forceImage: false };
  const text = data.getData('text/plain');
  const markdownImage = markdownImageSource(text);
  if (markdownImage) return { source: markdownImage, forceImage: true };
  const inText = mediaSourceInText(text, namesMedium);
  return inText ? { source: inText, forceImage: false } : null;
}

/** The document position a drop lands at: under the pointer, else the start above the content, the end below it, the selection beside it. */
function dropPosition(view: EditorView, event: DragEvent): number {
  const under = view.posAtCoords({ left: event.clientX, top: event.clientY });
  if (under) return under.pos;
  const box = view.dom.getBoundingClientRect();
  if (event.clientY < box.top) return 0;
  if (event.clientY > box.bottom) return view.state.doc.content.size;
  return view.state.selection.from;
}

/** Takes in a drop of media from outside the editor; false leaves it to the browser. */
export function handleMediaDrop(editor: Editor, event: DragEvent, services: EditorServices): boolean {
  const { view } = editor;
  const data = event.dataTransfer;
  if (view.dragging || !isMediaDrag(data)) return false;
  const files = transferFiles(data!);
  const found = files.length > 0 ? null : droppedSource(data!, (source) => mediaNodeForSource(editor, source) !== null);
  if (files.length === 0 && !found) return false;
  event.preventDefault();
  const position = dropPosition(view, event);
  if (files.length > 0) {
    void attachMediaFiles(editor, files, position, services);
    return true;
  }
  void insertMediaSource(editor, found!.source, found!.forceImage, position, services).then((handled) => {
    if (!handled)
      services.onToast?.({ type: 'info', title: 'Image Drop Skipped', description: 'The dragged item is not a supported image source.' });
  });
  return true;
}

/**
 * Frames the editor's box while media are dragged over it and takes drops on its margins, where
 * the content does not reach. Answers the function that stops it.
 */
export function watchMediaDrags(root: HTMLElement, editor: Editor, services: () => EditorServices): () => void {
  let entered = 0;
  // A drag that starts in the editor moves its own content, which the editor handles.
  let fromEditor = false;
  const clear = () => {
    entered = 0;
    root.classList.remove(DRAG_HIGHLIGHT);
  };
  const accepts = (event: DragEvent) => !fromEditor && isMediaDrag(event.dataTransfer);
  const listeners: [EventTarget, string, (event: DragEvent) => void, boolean][] = [
    [root, 'dragstart', () => (fromEditor = true), false],
    [
      root,
      'dragenter',
      (event) => {
        if (!accepts(event)) return;
        entered += 1;
        root.classList.add(DRAG_HIGHLIGHT);
      },
      false,
    ],
    [
      root,
      'dragover',
      (event) => {
        if (!accepts(event)) return;
        event.preventDefault();
        event.dataTransfer!.dropEffect = 'copy';
      },
      false,
    ],
    [
      root,
      'dragleave',
      () => {
        if (entered > 0 && --entered === 0) clear();
      },
      false,
    ],
    [
      root,
      'drop',
      (event) => {
        // The content's own drop handling went first; what it left, and drops beside it, come here.
        if (!event.defaultPrevented && !fromEditor) handleMediaDrop(editor, event, services());
      },
      false,
    ],
    [window, 'drop', clear, true],
    [
      window,
      'dragend',
      () => {
        fromEditor = false;
        clear();
      },
      true,
    ],
  ];
  for (const [target, type, listener, capture] of listeners) target.addEventListener(type, listener as EventListener, capture);
  return () => {
    clear();
    for (const [target, type, listener, capture] of listeners) target.removeEventListener(type, listener as EventListener, capture);
  };
}
