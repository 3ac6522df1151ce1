// Media referenced by a source rather than pasted as bytes: web and data URLs, embeds, and local
// files, which are imported beside the document first.
import type { Editor } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { isRelativeMediaPath, mediaFileName } from '../markdown';
import { cleanSourceText } from '../markdown/media';
import type { EditorServices } from './services';
import { isAssetRecord, isUntitledPath, mediaKind, mediaNodeForAsset } from './mediaIntake';
import { isLocalPath } from './pasteIntake';

const VIDEO_ID = /^[\w-]{6,}$/;

/** The video id of a YouTube address (a watch, short-link, embed or shorts page), else null. */
export function youtubeVideoId(source: string): string | null {
  let url: URL;
  try {
    url = new URL(source);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') return null;
  const host = url.hostname.toLowerCase();
  const [first, second] = url.pathname.split('/').filter((segment) => segment !== '');
  let id: string | null | undefined = null;
  if (host === 'youtu.be') id = first;
  else if (host === 'youtube.com' || host.endsWith('.youtube.com'))
    id = first === 'embed' || first === 'shorts' ? second : url.searchParams.get('v');
  return id && VIDEO_ID.test(id) ? id : null;
}

/** The node a referenced source shows as: an embed, an image, audio or video; null for anything else. */
export function mediaNodeForSource(editor: Editor, source: string): PmNode | null {
  const { nodes } = editor.schema;
  const videoId = youtubeVideoId(source);
  if (videoId !== null) {
    // The privacy-enhanced host.
    const embed = `https://www.youtube-nocookie.com/embed/${videoId}`;
    return nodes.mendrelIframe!.create({
      allow: 'accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture',
      allowfullscreen: true,
      height: 405,
      width: 720,
      title: 'YouTube video',
      src: embed,
      resolvedSrc: embed,
    });
  }
  const name = mediaFileName(source);
  const kind = mediaKind(/^data:([^;,]+)/i.exec(source)?.[1] ?? '', source);
  if (kind === 'image')
    return nodes.image!.create({ src: source, alt: name, title: name, resolvedSrc: isRelativeMediaPath(source) ? null : source });
  if (kind === 'audio') return nodes.mendrelAudio!.create({ controls: true, src: source, resolvedSrc: source, title: name });
  if (kind === 'video') return nodes.mendrelVideo!.create({ controls: true, src: source, resolvedSrc: source, title: name });
  return null;
}

function insertNodeAt(editor: Editor, node: PmNode, position: number | null): void {
  const at = Math.min(position ?? editor.state.selection.from, editor.state.doc.content.size);
  editor.view.dispatch(editor.state.tr.insert(at, node).scrollIntoView());
}

/**
 * Inserts a referenced medium, or imports a local file beside the document first. Answers
 * whether the source was handled (a notice counts).
 */
export async function insertMediaSource(
  editor: Editor,
  rawSource: string,
  forceImage: boolean,
  position: number | null,
  services: EditorServices,
): Promise<boolean> {
  const toast = (title: string, description: string) => services.onToast?.({ type: 'info', title, description });
  const source = cleanSourceText(rawSource);
  if (isLocalPath(source)) {
    const bridge = services.media;
    if (!bridge) return false;
    const documentPath = services.filePath;
    if (isUntitledPath(documentPath)) {
      toast('Save File First', 'Choose a workspace location before attaching local images, audio, or video.');
      return true;
    }
    try {
      const answer = await bridge.importAssetFromPath(documentPath, source);
      if (!isAssetRecord(answer)) throw new Error('The native side answered no asset.');
      if (!editor.isDestroyed) insertNodeAt(editor, mediaNodeForAsset(editor, answer, answer.fileName), position);
    } catch {
      toast('Media Paste Failed', 'Mendrel could not import the local media path.');
    }
    return true;
  }
  const name = mediaFileName(source);
  const node = forceImage
    ? editor.schema.nodes.image!.create({ src: source, alt: name, title: name, resolvedSrc: isRelativeMediaPath(source) ? null : source })
    : mediaNodeForSource(editor, source);
  if (node) insertNodeAt(editor, node, position);
  else toast('Media Paste Failed', 'The pasted source is not a supported image, audio, video, or embed URL.');
  return true;
}
