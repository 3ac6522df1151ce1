// Images that only the page holds: a blob URL (the web view's own paste of a clipboard image)
// or a data URL. A blob URL dies with the page, so such an image is stored beside its document
// like any pasted file and referenced by the relative path; an untitled document, which has no
// place for files yet, keeps it as a data URL until its first save stores it.
import { getChangedRanges, type Editor } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { Mapping } from '@tiptap/pm/transform';
import type { Transaction } from '@tiptap/pm/state';
import type { AssetRecord } from '../../bridge';
import { readAsDataUrl } from '../../lib/dataUrl';
import { isUntitledPath, storeMediaFile } from './mediaIntake';
import type { EditorServices, MediaBridge } from './services';
import { SILENT_CHANGE } from './silentChange';

const BLOB = /^blob:/i;
const DATA_IMAGE = /^data:image\//i;

export const isBlobSource = (src: string): boolean => BLOB.test(src);
export const isEmbeddedImageSource = (src: string): boolean => BLOB.test(src) || DATA_IMAGE.test(src);

async function imageBlob(src: string): Promise<Blob> {
  const response = await fetch(src);
  if (!response.ok) throw new Error(`${src} could not be read.`);
  const blob = await response.blob();
  if (!blob.type.startsWith('image/') || blob.size === 0) throw new Error(`${src} holds no image.`);
  return blob;
}

/** A blob URL's image as a data URL, which outlives the page; a data URL as it is. */
export async function embeddedImageDataUrl(src: string): Promise<string> {
  return BLOB.test(src) ? readAsDataUrl(await imageBlob(src)) : src;
}

const stores = new Map<string, Promise<AssetRecord | null>>();

/**
 * Stores the image beside the document, once for each document and source however many ask
 * (the editor as the image enters, a save that comes first); null when it cannot be, which a
 * later ask tries again.
 */
export function storeEmbeddedImage(
  bridge: Pick<MediaBridge, 'saveAsset'>,
  documentPath: string,
  src: string,
  notify: (title: string, description: string) => void,
): Promise<AssetRecord | null> {
  const key = `${documentPath}\n${src}`;
  let stored = stores.get(key);
  if (!stored) {
    stored = imageBlob(src)
      .then((blob) => storeMediaFile(bridge, documentPath, new File([blob], `pasted-image-${Date.now()}`, { type: blob.type }), notify))
      .catch(() => null);
    stores.set(key, stored);
    void stored.then((asset) => asset ?? stores.delete(key));
  }
  return stored;
}

// An image target in Markdown (`![alt](target`) or an HTML src attribute.
const IMAGE_TARGETS = [/!\[(?:[^\]\\\n]|\\.)*\]\(\s*<?([^\s)>]+)/g, /<img\b[^>]*?\bsrc\s*=\s*["']?([^\s"'>]+)/gi];

/** The image targets of a Markdown text that `wanted` picks, each once. */
export function imageTargets(text: string, wanted: (src: string) => boolean): Set<string> {
  const sources = new Set<string>();
  for (const pattern of IMAGE_TARGETS) for (const match of text.matchAll(pattern)) if (wanted(match[1]!)) sources.add(match[1]!);
  return sources;
}

/** Replaces each of the sources in a text by what `replacement` answers for it; one it answers null for stays. */
export async function replaceImageTargets(
  text: string,
  sources: Iterable<string>,
  replacement: (src: string) => Promise<string | null>,
): Promise<string> {
  let result = text;
  for (const src of sources) {
    const target = await replacement(src);
    if (target !== null) result = result.split(src).join(target);
  }
  return result;
}

/** The page-held images that the user's edits among `transactions` brought into `doc`. */
export function enteredEmbeddedImages(transactions: readonly Transaction[], doc: PmNode): Set<string> {
  const sources = new Set<string>();
  transactions.forEach((tr, index) => {
    if (!tr.docChanged || tr.getMeta(SILENT_CHANGE)) return;
    const later = new Mapping();
    for (const next of transactions.slice(index + 1)) later.appendMapping(next.mapping);
    for (const { newRange } of getChangedRanges(tr)) {
      const from = later.map(newRange.from, -1);
      const to = Math.min(later.map(newRange.to, 1), doc.content.size);
      if (from >= to) continue;
      doc.nodesBetween(from, to, (node) => {
        const src = node.attrs.src as unknown;
        if (node.type.name === 'image' && typeof src === 'string' && isEmbeddedImageSource(src)) sources.add(src);
      });
    }
  });
  return sources;
}

/**
 * Puts an image that entered the document where it lasts: stored beside a saved document, or
 * as a data URL in an untitled one (and in a saved one whose storing failed).
 */
export async function keepEmbeddedImage(editor: Editor, src: string, services: EditorServices): Promise<void> {
  const documentPath = services.filePath;
  const notify = (title: string, description: string) => services.onToast?.({ type: 'info', title, description });
  let attrs: Record<string, unknown> | null = null;
  if (services.media && !isUntitledPath(documentPath)) {
    const asset = await storeEmbeddedImage(services.media, documentPath, src, notify);
    if (asset) attrs = { src: asset.assetPath, resolvedSrc: asset.url, fileName: asset.fileName, mimeType: asset.mimeType };
  }
  if (!attrs && BLOB.test(src)) {
    const data = await embeddedImageDataUrl(src).catch(() => null);
    if (data) attrs = { src: data, resolvedSrc: data };
  }
  if (!attrs || editor.isDestroyed || services.filePath !== documentPath) return;
  const tr = editor.state.tr;
  tr.doc.descendants((node, position) => {
    if (node.type.name === 'image' && node.attrs.src === src) tr.setNodeMarkup(position, undefined, { ...node.attrs, ...attrs });
  });
  // An edit the document's text follows, though not one to undo: undoing the paste takes the image away.
  if (tr.docChanged) editor.view.dispatch(tr.setMeta('addToHistory', false));
}
