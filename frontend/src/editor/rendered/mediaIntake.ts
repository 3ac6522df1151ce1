// Media entering a document: files pasted or dropped are stored beside the document by the native
// side and referenced by the relative path it answers; relative references are shown through
// the asset URLs it resolves them to.
import type { Editor } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import type { Transaction } from '@tiptap/pm/state';
import type { AssetRecord } from '../../bridge';
import { isRelativeMediaPath } from '../markdown';
import type { EditorServices, MediaBridge } from './services';
import { SILENT_CHANGE } from './silentChange';
import { changedRanges } from './changedBlocks';

export type MediaKind = 'image' | 'audio' | 'video';

const MIB = 1024 * 1024;
export const MediaSizeLimits: Record<MediaKind, number> = { image: 20 * MIB, audio: 50 * MIB, video: 200 * MIB };

const IMAGE_EXTENSIONS = ['apng', 'avif', 'bmp', 'cur', 'gif', 'ico', 'jfif', 'jpg', 'jpeg', 'pjp', 'pjpeg', 'png', 'svg', 'webp'];
const AUDIO_EXTENSIONS = ['m4a', 'mp3', 'ogg', 'wav', 'webm'];
const VIDEO_EXTENSIONS = ['m4v', 'mov', 'mp4', 'ogg', 'ogv', 'webm'];

export function extensionOf(name: string): string {
  const path = name.split(/[?#]/)[0]!.replace(/\\/g, '/');
  const segment = path.split('/').at(-1) ?? '';
  const dot = segment.lastIndexOf('.');
  return dot < 0 ? '' : segment.slice(dot + 1).toLowerCase();
}

/** The kind of a medium from its MIME type and name, tried in the order image, audio, video. */
export function mediaKind(mimeType: string, name: string): MediaKind | null {
  const extension = extensionOf(name);
  if (mimeType.startsWith('image/') || IMAGE_EXTENSIONS.includes(extension)) return 'image';
  if (mimeType.startsWith('audio/') || (!mimeType && AUDIO_EXTENSIONS.includes(extension))) return 'audio';
  if (mimeType.startsWith('video/') || (!mimeType && VIDEO_EXTENSIONS.includes(extension))) return 'video';
  return null;
}

/** The MIME type a file name suggests when the file has none. */
export function guessMimeType(name: string): string {
  const extension = extensionOf(name);
  const images: Record<string, string> = {
    apng: 'image/apng',
    avif: 'image/avif',
    bmp: 'image/bmp',
    cur: 'image/x-icon',
    ico: 'image/x-icon',
    png: 'image/png',
    svg: 'image/svg+xml',
    webp: 'image/webp',
    gif: 'image/gif',
  };
  if (IMAGE_EXTENSIONS.includes(extension)) return images[extension] ?? 'image/jpeg';
  if (AUDIO_EXTENSIONS.includes(extension)) return { wav: 'audio/wav', ogg: 'audio/ogg', webm: 'audio/webm' }[extension] ?? 'audio/mpeg';
  if (VIDEO_EXTENSIONS.includes(extension)) return { webm: 'video/webm', ogv: 'video/ogg', ogg: 'video/ogg' }[extension] ?? 'video/mp4';
  return 'application/octet-stream';
}

export function isAssetRecord(value: unknown): value is AssetRecord {
  const record = value as AssetRecord;
  return typeof value === 'object' && value !== null && typeof record.assetPath === 'string' && typeof record.url === 'string';
}

/** The node showing a stored asset: an image, audio or video by its MIME type. */
export function mediaNodeForAsset(editor: Editor, asset: AssetRecord, alt: string | null): PmNode {
  const { nodes } = editor.schema;
  const common = {
    fileName: asset.fileName,
    mimeType: asset.mimeType,
    resolvedSrc: asset.url,
    src: asset.assetPath,
    title: asset.fileName,
  };
  if (asset.mimeType.startsWith('image/')) return nodes.image!.create({ ...common, alt: alt || asset.fileName });
  if (asset.mimeType.startsWith('audio/')) return nodes.mendrelAudio!.create({ ...common, controls: true });
  return nodes.mendrelVideo!.create({ ...common, controls: true });
}

export const isUntitledPath = (path: string) => path.startsWith('mendrel-unsaved://');

type Notify = (title: string, description: string) => void;

/**
 * Stores one file beside the document, as every medium that enters a document is stored; a file
 * of no media kind, too large or refused by the native side is told of and answers null.
 */
export async function storeMediaFile(
  bridge: Pick<MediaBridge, 'saveAsset'>,
  documentPath: string,
  file: File,
  notify: Notify,
): Promise<AssetRecord | null> {
  const kind = mediaKind(file.type, file.name);
  if (!kind) {
    notify('Unsupported Media', `${file.name} is not a supported image, audio, or video file.`);
    return null;
  }
  if (file.size > MediaSizeLimits[kind]) {
    notify('Media Too Large', `${file.name} exceeds the current ${kind} size limit.`);
    return null;
  }
  try {
    const payload = {
      fileName: file.name || `pasted-image-${Date.now()}.png`,
      mimeType: file.type || guessMimeType(file.name),
      data: new Uint8Array(await file.arrayBuffer()),
    };
    const answer = await bridge.saveAsset(documentPath, payload);
    if (!isAssetRecord(answer)) throw new Error('The native side answered no asset.');
    return answer;
  } catch {
    notify('Attachment Failed', `Mendrel could not attach ${file.name || 'the pasted image'}.`);
    return null;
  }
}

/** Stores each file beside the document and inserts the nodes at `position` (the selection when null). */
export async function attachMediaFiles(editor: Editor, files: File[], position: number | null, services: EditorServices): Promise<boolean> {
  const toast = (title: string, description: string) => services.onToast?.({ type: 'info', title, description });
  const bridge = services.media;
  if (!bridge || files.length === 0) return false;
  const documentPath = services.filePath;
  if (isUntitledPath(documentPath)) {
    toast('Save File First', 'Choose a workspace location before attaching media.');
    return false;
  }
  const nodes: PmNode[] = [];
  for (const file of files) {
    const answer = await storeMediaFile(bridge, documentPath, file, toast);
    if (editor.isDestroyed) return false;
    if (answer) nodes.push(mediaNodeForAsset(editor, answer, file.name || null));
  }
  if (nodes.length === 0 || editor.isDestroyed) return false;
  const { paragraph } = editor.schema.nodes;
  const content = nodes.flatMap((node, index) => (index === 0 ? [node] : [paragraph!.create(), node]));
  const at = position ?? editor.state.selection.from;
  const tr = editor.state.tr.insert(Math.min(at, editor.state.doc.content.size), content);
  editor.view.dispatch(tr.scrollIntoView());
  editor.commands.focus();
  return true;
}

/** Files of a media kind among those given, each once by name, type, size and time. */
export function distinctMediaFiles(files: Iterable<File>): File[] {
  const seen = new Set<string>();
  const out: File[] = [];
  for (const file of files) {
    const key = `${file.name}\u0000${file.type}\u0000${file.size}\u0000${file.lastModified}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(file);
  }
  return out;
}

const MEDIA_NODES = new Set(['image', 'mendrelAudio', 'mendrelVideo']);

/** A relative media reference not resolved yet: where its node is, and which attribute holds it. */
export interface MediaReference {
  position: number;
  type: string;
  attr: 'src' | 'poster';
  src: string;
}

/** The unresolved relative references of the media nodes starting between `from` and `to`, in document order. */
export function unresolvedMedia(doc: PmNode, from = 0, to = doc.content.size): MediaReference[] {
  const wanted: MediaReference[] = [];
  doc.nodesBetween(from, to, (node, position) => {
    // Images are inline: the walk goes into paragraphs too.
    if (!MEDIA_NODES.has(node.type.name)) return true;
    if (position < from) return false;
    for (const attr of ['src', 'poster'] as const) {
      const src = node.attrs[attr] as string | null | undefined;
      const resolved = node.attrs[attr === 'src' ? 'resolvedSrc' : 'resolvedPoster'] as string | null | undefined;
      if (typeof src === 'string' && isRelativeMediaPath(src) && !resolved) wanted.push({ position, type: node.type.name, attr, src });
    }
    return false;
  });
  return wanted;
}

/**
 * The unresolved references after `tr`: those it did not touch moved along, and those in the
 * ranges it changed found again there.
 */
export function nextUnresolvedMedia(tr: Transaction, previous: MediaReference[]): MediaReference[] {
  if (!tr.docChanged) return previous;
  const ranges = changedRanges(tr);
  const touched = (position: number) => ranges.some(({ from, to }) => position >= from && position < to);
  const kept = previous.flatMap((reference) => {
    const moved = tr.mapping.mapResult(reference.position, 1);
    return moved.deleted || touched(moved.pos) ? [] : [{ ...reference, position: moved.pos }];
  });
  const found = ranges.flatMap(({ from, to }) => unresolvedMedia(tr.doc, from, to));
  const seen = new Set<string>();
  return [...kept, ...found]
    .sort((a, b) => a.position - b.position)
    .filter((reference) => {
      const key = `${reference.position} ${reference.attr}`;
      return !seen.has(key) && (seen.add(key), true);
    });
}

/**
 * Resolves the relative media references `wanted` (every one the document holds, unless given)
 * through the native side and stores the URLs in the nodes in one change, which is no edit: it
 * is neither reported nor undoable.
 */
export async function hydrateEditorAssets(
  editor: Editor,
  services: EditorServices,
  wanted: MediaReference[] = unresolvedMedia(editor.state.doc),
): Promise<void> {
  const documentPath = services.filePath;
  const bridge = services.media;
  if (wanted.length === 0) return;
  const stub = (src: string): AssetRecord => ({
    assetPath: src,
    byteSize: 0,
    exists: false,
    fileName: src,
    isExternal: true,
    mimeType: guessMimeType(src),
    url: src,
  });
  try {
    const answers = await Promise.all(
      wanted.map(async (item) => {
        if (!bridge || isUntitledPath(documentPath)) return stub(item.src);
        try {
          const answer = await bridge.resolveAsset(documentPath, item.src);
          return isAssetRecord(answer) ? answer : null;
        } catch {
          return null;
        }
      }),
    );
    if (editor.isDestroyed || services.filePath !== documentPath) return;
    const tr = editor.state.tr;
    wanted.forEach((item, index) => {
      const answer = answers[index];
      const node = tr.doc.nodeAt(item.position);
      if (!answer || node?.type.name !== item.type) return;
      const attrs =
        item.attr === 'src'
          ? { fileName: answer.fileName, mimeType: answer.mimeType, resolvedSrc: answer.url }
          : { resolvedPoster: answer.url };
      tr.setNodeMarkup(item.position, undefined, { ...node.attrs, ...attrs });
    });
    if (tr.docChanged) editor.view.dispatch(tr.setMeta(SILENT_CHANGE, true).setMeta('addToHistory', false));
  } catch (error) {
    console.error('[Mendrel Editor Asset Hydration Error]', {
      documentPath,
      message: error instanceof Error ? error.message : String(error),
      stack: error instanceof Error ? error.stack : undefined,
    });
  }
}
