import type { ClipboardContent, ClipboardImage } from '../bridge';
import type { RenderedEditorHandle, SourceEditorHandle } from '../editor/handles';
import { markdownToHtml } from '../editor/markdown';
import type { ToastRequest } from '../lib/toasts';

export const CLIPBOARD_UNAVAILABLE: ToastRequest = {
  type: 'info',
  title: 'Clipboard Unavailable',
  description: 'Mendrel could not write to the clipboard.',
};
export const PASTE_UNAVAILABLE: ToastRequest = {
  type: 'info',
  title: 'Paste Unavailable',
  description: 'Mendrel could not read usable content from the clipboard.',
};

type Handle = RenderedEditorHandle | SourceEditorHandle;

/** Writes Markdown as text and as its sanitised HTML in one item, else as text alone. */
async function writeMarkdown(markdown: string, clipboard: Clipboard): Promise<boolean> {
  if (typeof ClipboardItem !== 'undefined' && typeof clipboard.write === 'function') {
    try {
      const html = markdownToHtml(markdown);
      await clipboard.write([
        new ClipboardItem({
          'text/plain': new Blob([markdown], { type: 'text/plain' }),
          'text/html': new Blob([html], { type: 'text/html' }),
        }),
      ]);
      return true;
    } catch {
      // Fall through to the text alone.
    }
  }
  return writeText(markdown, clipboard);
}

async function writeText(text: string, clipboard: Clipboard): Promise<boolean> {
  try {
    await clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/** Copy (as Markdown), cut, or copy as plain text; shows the failure toast itself. */
export async function copySelection(
  handle: Handle | undefined,
  kind: 'copy' | 'cut' | 'plain',
  showToast: (toast: ToastRequest) => void,
  clipboard: Clipboard = navigator.clipboard,
): Promise<void> {
  const text = handle ? (kind === 'plain' ? handle.getSelectedPlainText() : handle.getSelectedMarkdown()) : '';
  if (text === '') return;
  const written = kind === 'plain' ? await writeText(text, clipboard) : await writeMarkdown(text, clipboard);
  if (!written) {
    showToast(CLIPBOARD_UNAVAILABLE);
    return;
  }
  if (kind === 'cut') handle?.deleteSelection();
}

/** A PNG file drawn from RGBA bytes, or null for an image without pixels to draw. */
export async function imageFile(image: ClipboardImage, now = Date.now()): Promise<File | null> {
  const { width, height, rgba } = image;
  if (width <= 0 || height <= 0 || rgba.length < width * height * 4) return null;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) return null;
  context.putImageData(new ImageData(Uint8ClampedArray.from(rgba.slice(0, width * height * 4)), width, height), 0, 0);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  return blob ? new File([blob], `pasted-image-${now}.png`, { type: 'image/png' }) : null;
}

/** The clipboard's text and image: the native reading first, the page's text second. */
export async function readClipboard(readNative: () => Promise<ClipboardContent>, clipboard: Clipboard = navigator.clipboard) {
  try {
    const content = await readNative();
    return { text: content?.text ?? null, image: content?.image ?? null };
  } catch {
    try {
      return { text: await clipboard.readText(), image: null };
    } catch {
      return { text: null, image: null };
    }
  }
}

/** Inserts what the clipboard holds into the editor of the given mode; true when anything went in. */
export async function pasteInto(
  mode: 'rendered' | 'source',
  handles: { rendered?: RenderedEditorHandle; source?: SourceEditorHandle },
  content: { text: string | null; image: ClipboardImage | null },
): Promise<boolean> {
  const text = content.text ?? '';
  if (mode === 'source') return text !== '' && (handles.source?.insertText(text) ?? false);
  const rendered = handles.rendered;
  if (!rendered) return false;
  let inserted = false;
  if (text !== '') inserted = rendered.insertMarkdown(content.image ? `${text.trimEnd()}\n\n` : text) || inserted;
  if (content.image) {
    const file = await imageFile(content.image);
    if (file) inserted = (await rendered.insertMediaFiles([file])) || inserted;
  }
  return inserted;
}

/**
 * Pastes and cuts act only on the focused element. WebKit otherwise sends Ctrl+V pressed on a
 * tree row to the editor that last held the selection, which then inserts the text and saves it.
 */
export function keepClipboardEventsToFocus(target: Window = window): () => void {
  const guard = (event: ClipboardEvent) => {
    const focused = target.document.activeElement;
    if (focused && event.target instanceof Node && focused.contains(event.target)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  };
  target.addEventListener('paste', guard, true);
  target.addEventListener('cut', guard, true);
  return () => {
    target.removeEventListener('paste', guard, true);
    target.removeEventListener('cut', guard, true);
  };
}
