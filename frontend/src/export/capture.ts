// The document as the editor renders it, captured for an export: from the open
// editor, else from a detached read-only editor, else from the Markdown's HTML.
import './export-capture.css';
import { inertBody, markdownToHtml, sanitizeHtml } from '../editor/markdown';
import { createReadOnlyEditor } from '../editor/rendered/readOnlyEditor';
import { runPendingWithin } from '../editor/rendered/visibility';
import { hasStandIns } from '../editor/rendered/boundedPage';
import type { TiptapEditorHTMLElement } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { cleanExportDom, inlineExportMedia, normalizeExportDom, type MediaFetcher } from './exportDom';
import { photograph } from './photograph';

const DIAGRAM_WAIT_MS = 5000;
const DIAGRAM_POLL_MS = 120;
const IMAGE_WAIT_MS = 5000;

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Until no diagram inside still reads "Rendering diagram...", for at most five seconds. */
export async function waitForDiagrams(content: Element): Promise<void> {
  await nextFrame();
  await nextFrame();
  const rendering = () =>
    Array.from(content.querySelectorAll('.mendrel-mermaid-preview')).some(
      (preview) => preview.textContent?.trim() === 'Rendering diagram...',
    );
  const deadline = Date.now() + DIAGRAM_WAIT_MS;
  while (rendering() && Date.now() < deadline) await sleep(DIAGRAM_POLL_MS);
}

/** A copy of the editor's content, fit to leave the page; nothing when it is empty. */
async function bodyOf(content: Element, documentPath: string, fetchMedia: MediaFetcher): Promise<string | null> {
  // Blocks out of sight draw only when scrolled to; the copy needs all of them.
  runPendingWithin(content);
  await waitForDiagrams(content);
  const copy = content.cloneNode(true) as Element;
  cleanExportDom(copy);
  normalizeExportDom(copy);
  await inlineExportMedia(copy, documentPath, fetchMedia);
  const body = sanitizeHtml(copy.innerHTML).trim();
  return body === '' ? null : body;
}

function captureOpenEditorHtml(documentPath: string, fetchMedia: MediaFetcher): Promise<string | null> {
  const root = Array.from(document.querySelectorAll('.mendrel-editor')).find(
    (node) => node.getAttribute('data-file-path') === documentPath,
  );
  const content = root?.querySelector<TiptapEditorHTMLElement>('.ProseMirror');
  if (!content) return Promise.resolve(null);
  // A long document draws only the blocks near the view: its document is drawn whole apart.
  const editor = content.editor;
  if (editor && hasStandIns(content)) return captureDetachedEditorHtml(editor.state.doc, documentPath, fetchMedia);
  return bodyOf(content, documentPath, fetchMedia);
}

async function captureDetachedEditorHtml(source: string | PmNode, documentPath: string, fetchMedia: MediaFetcher): Promise<string | null> {
  const container = document.createElement('div');
  container.className = 'mendrel-editor markdown-export-detached-editor';
  container.setAttribute('data-file-path', documentPath);
  Object.assign(container.style, { position: 'fixed', top: '0', left: '-10000px', width: '860px', opacity: '0', pointerEvents: 'none' });
  document.body.append(container);
  let editor: ReturnType<typeof createReadOnlyEditor> | null = null;
  try {
    editor = createReadOnlyEditor(container, source, documentPath);
    return await bodyOf(editor.view.dom, documentPath, fetchMedia);
  } catch (error) {
    console.error('[Mendrel Export]', 'Detached markdown render failed', error);
    return null;
  } finally {
    editor?.destroy();
    container.remove();
  }
}

async function captureMarkdownHtml(markdown: string, documentPath: string, fetchMedia: MediaFetcher): Promise<string | null> {
  const holder = inertBody(markdownToHtml(markdown));
  cleanExportDom(holder);
  normalizeExportDom(holder);
  await inlineExportMedia(holder, documentPath, fetchMedia);
  return sanitizeHtml(holder.innerHTML).trim();
}

/** The document body of an HTML, PDF, EPUB or PNG export. */
export async function captureExportHtml(
  markdown: string,
  documentPath: string,
  fetchMedia: MediaFetcher,
  hasBridge: boolean,
): Promise<string | null> {
  return (
    (await captureOpenEditorHtml(documentPath, fetchMedia)) ??
    (hasBridge ? await captureDetachedEditorHtml(markdown, documentPath, fetchMedia) : null) ??
    (await captureMarkdownHtml(markdown, documentPath, fetchMedia))
  );
}

function imageSettled(image: HTMLImageElement): Promise<void> {
  if (image.complete) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(done, IMAGE_WAIT_MS);
    image.addEventListener('load', done, { once: true });
    image.addEventListener('error', done, { once: true });
  });
}

const PIXEL_RATIO = 2;

/** The body photographed at twice its size, as a PNG data URL. */
export async function captureExportImage(body: string): Promise<string> {
  const container = document.createElement('div');
  container.className = 'markdown-export-capture';
  container.setAttribute('aria-hidden', 'true');
  container.innerHTML = `<main class="markdown-body markdown-export-capture-body"><div class="mendrel-editor"><div class="ProseMirror markdown-export-content">${body}</div></div></main>`;
  document.body.append(container);
  try {
    normalizeExportDom(container);
    await document.fonts?.ready.catch(() => undefined);
    await Promise.all(Array.from(container.querySelectorAll('img'), imageSettled));
    const target = container.querySelector<HTMLElement>('.markdown-export-capture-body');
    if (!target) throw new Error('Unable to prepare the image export surface.');
    const width = Math.ceil(target.scrollWidth);
    const height = Math.ceil(target.scrollHeight);
    const backgroundColor = getComputedStyle(document.documentElement).getPropertyValue('--background').trim() || '#ffffff';
    // Never scaled down to fit: drawn a band at a time, the picture needs no canvas of its own size.
    return await photograph(target, { backgroundColor, height, pixelRatio: PIXEL_RATIO, width });
  } finally {
    container.remove();
  }
}
