// What a paste into the rendered editor holds, decided before anything is inserted: media
// references, a diagram, Markdown, HTML of rich blocks, or text the editor pastes as it is.
import { isMermaidSource } from '../markdown';
import { cleanSourceText } from '../markdown/media';
import { trimEndOf, trimStartOf } from '../markdown/textEdges';
import { mediaKind } from './mediaIntake';

const WEB_URL = /^https?:\/\//i;
const MEDIA_TAG = /<(?:audio|video|iframe)\b/i;

/** A path on this machine: a file URL, a drive-letter or UNC path, or an absolute POSIX path. */
export function isLocalPath(source: string): boolean {
  return /^file:\/\//i.test(source) || /^[a-z]:[\\/]/i.test(source) || /^\\\\[^\\]+\\[^\\]+/.test(source) || /^\/(?!\/)/.test(source);
}

function isAssetUrl(source: string): boolean {
  return /^mendrel-asset:\/\//i.test(source) || /^https?:\/\/mendrel-asset\.localhost\//i.test(source);
}

const hasMediaExtension = (source: string) => mediaKind('', source) !== null;

export function isUsableImageSource(source: string): boolean {
  return (
    WEB_URL.test(source) ||
    /^data:image\//i.test(source) ||
    isAssetUrl(source) ||
    isLocalPath(source) ||
    mediaKind('', source) === 'image' ||
    (/^\.\.?\//.test(source) && mediaKind('', source) === 'image')
  );
}

export function isUsableMediaSource(source: string): boolean {
  return WEB_URL.test(source) || /^data:(?:image|audio|video)\//i.test(source) || isAssetUrl(source) || isLocalPath(source);
}

/** The target of the first Markdown image in the text that is a usable image source. */
export function markdownImageSource(text: string): string | null {
  for (const match of text.matchAll(/!\[[^\]\n]*\]\(\s*(<[^>\n]*>|[^)\s]+)(?:\s+"[^"\n]*")?\s*\)/g)) {
    const source = cleanSourceText(match[1]!);
    if (isUsableImageSource(source)) return source;
  }
  return null;
}

/** The src of the first img element whose src is a web, data-image, asset or local source. */
export function htmlImageSource(html: string): string | null {
  if (!/<img\b/i.test(html)) return null;
  const page = new DOMParser().parseFromString(html, 'text/html');
  for (const image of page.querySelectorAll('img')) {
    const source = cleanSourceText(image.getAttribute('src') ?? '');
    if (WEB_URL.test(source) || /^data:image\//i.test(source) || isAssetUrl(source) || isLocalPath(source)) return source;
  }
  return null;
}

/**
 * A media reference in a text: a Markdown image, a web URL that names a medium or an embed, a
 * file URL of a medium, or the whole text as a medium's path.
 */
export function mediaSourceInText(text: string, namesMedium: (source: string) => boolean): string | null {
  const image = markdownImageSource(text);
  if (image) return image;
  const url = text.match(/https?:\/\/[^\s"'<>]+/i);
  if (url && namesMedium(cleanSourceText(url[0]))) return cleanSourceText(url[0]);
  const fileUrl = text.match(/file:\/\/[^\n]+/i);
  if (fileUrl && hasMediaExtension(cleanSourceText(fileUrl[0]))) return cleanSourceText(fileUrl[0]);
  const whole = cleanSourceText(text);
  if (hasMediaExtension(whole) && (isUsableMediaSource(whole) || /^\.\.?\//.test(whole))) return whole;
  return null;
}

const MARKDOWN_SIGNS = [
  /^ {0,3}#{1,6}(?:[ \t]|$)/m, // heading
  /^ {0,3}(?:[-*+]|\d{1,9}[.)])[ \t]+\S/m, // list or task item
  /^ {0,3}(?:`{3,}|~{3,})/m, // fence
  /^ {0,3}\|.*\|[ \t]*\n {0,3}\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)+\|?[ \t]*$/m, // table header and delimiter
  /^ {0,3}>/m, // quote
  /^ {0,3}(?:(?:-[ \t]*){3,}|(?:\*[ \t]*){3,}|(?:_[ \t]*){3,})$/m, // thematic break
  /\[[^\]\n]+\]\([^)\n]+\)/, // link or image
  /\[\^[^\]\s]+\]/, // footnote reference or definition
  /^ {0,3}\$\$/m,
  /\$\S(?:[^$\n]*\S)?\$/, // inline math
  /`[^`\n]+`/, // code span
  /(\*\*|__|~~)\S(?:[^\n]*?\S)?\1/, // strong, strike-through
  /(?:^|[^\w*])\*\S(?:[^*\n]*\S)?\*(?!\*)/m, // emphasis
  /(?:^|\W)_\S(?:[^_\n]*\S)?_(?!\w)/m,
  /<(?:mark|sub|sup|details|summary|audio|video|iframe)\b/i,
];

export function looksLikeMarkdown(text: string, html: string): boolean {
  if (text.trim() === '') return false;
  if (/<meta\b(?=[^>]*\bname=["']?generator\b)(?=[^>]*\bcontent=["']?\s*mendrel)[^>]*>/i.test(html)) return true;
  return MARKDOWN_SIGNS.some((sign) => sign.test(text));
}

const MERMAID_NAME = /^(?:(?:language|lang)-)?(?:mermaid|mmd)$/i;

/** A diagram's source in pasted HTML: a diagram section, or code marked or reading as a diagram. */
function htmlDiagramSource(html: string): string | null {
  if (!/<(?:section|pre|code)\b/i.test(html)) return null;
  const page = new DOMParser().parseFromString(html, 'text/html');
  const section = page.querySelector<HTMLElement>('section.mendrel-mermaid-block, section[data-mermaid-code]');
  if (section) return section.querySelector('code')?.textContent ?? decodeAttribute(section.dataset.mermaidCode);
  for (const element of page.querySelectorAll<HTMLElement>('pre, code')) {
    const names = [
      ...element.classList,
      element.dataset.language,
      element.dataset.lang,
      element.getAttribute('lang'),
      element.dataset.highlightedLanguage,
    ];
    const text = element.textContent ?? '';
    if (names.some((name) => name && MERMAID_NAME.test(name)) || isMermaidSource(text)) return text;
  }
  return null;
}

function decodeAttribute(value: string | undefined): string | null {
  if (value === undefined) return null;
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}

const withoutMermaidFence = (text: string) =>
  text.replace(/^\s*(?:`{3,}|~{3,})[ \t]*(?:mermaid|mmd)[ \t]*\n([\s\S]*?)\n[ \t]*(?:`{3,}|~{3,})[ \t]*$/i, '$1');

export interface PasteContent {
  html: string;
  /** The clipboard's Markdown flavour, when it has one. */
  markdown: string | null;
  plain: string;
  inCodeBlock: boolean;
}

export type PasteAction =
  | { kind: 'media'; source: string; forceImage: boolean }
  | { kind: 'link'; href: string }
  | { kind: 'markdown'; text: string; label: 'pasted-markdown' | 'pasted-mermaid-markdown' }
  | { kind: 'html'; html: string }
  | { kind: 'notice'; title: string; description: string; text?: string }
  | { kind: 'default' };

/** The pasted text when it is one web, mail or telephone address and nothing else. */
export function loneLinkTarget(text: string): string | null {
  const trimmed = text.trim();
  return /^(?:https?:\/\/[^\s/?#]+\S*|mailto:[^\s@]+@\S+|tel:\+?[\d\-. ()]*\d)$/i.test(trimmed) && !/\s/.test(trimmed) ? trimmed : null;
}

/** The text a paste stands for: its Markdown, else its plain text, without a byte-order mark or outer line breaks. */
export function pastedText(content: Pick<PasteContent, 'markdown' | 'plain'>): string {
  const text = (content.markdown ?? content.plain).replace(/^\uFEFF/, '').replace(/\r\n?/g, '\n');
  return trimStartOf(trimEndOf(text, '\n'), '\n');
}

/**
 * What a paste without media files does. `namesMedium` tells whether a source gives a media
 * node (an image, audio, video or embed).
 */
export function classifyPaste(content: PasteContent, namesMedium: (source: string) => boolean): PasteAction {
  const html = content.html.trim();
  const text = pastedText(content);
  const trimmed = text.trim();
  const markdownLike = !content.inCodeBlock && (content.markdown !== null || looksLikeMarkdown(text, html));

  if (!markdownLike) {
    const image = htmlImageSource(html) ?? (text.includes('![') ? markdownImageSource(text) : null);
    if (image) return { kind: 'media', source: image, forceImage: true };
    const lone = text.match(/^\s*<source\b[^>]*\bsrc=["']?([^"'\s>]+)[^>]*>\s*$/i);
    if (lone && isUsableMediaSource(cleanSourceText(lone[1]!)))
      return { kind: 'media', source: cleanSourceText(lone[1]!), forceImage: false };
    const whole = cleanSourceText(text);
    if (
      !MEDIA_TAG.test(text) &&
      whole !== '' &&
      !/\s/.test(whole) &&
      namesMedium(whole) &&
      (isUsableMediaSource(whole) || hasMediaExtension(whole))
    ) {
      return { kind: 'media', source: whole, forceImage: false };
    }
    const address = loneLinkTarget(text);
    if (address) return { kind: 'link', href: address };
  }
  if (!content.inCodeBlock) {
    const diagram = htmlDiagramSource(html) ?? (isMermaidSource(withoutMermaidFence(text)) ? text : null);
    if (diagram !== null && isMermaidSource(withoutMermaidFence(diagram))) {
      return {
        kind: 'markdown',
        text: `\`\`\`mermaid\n${withoutMermaidFence(diagram).replace(/\n+$/, '')}\n\`\`\``,
        label: 'pasted-mermaid-markdown',
      };
    }
  }
  // Before Markdown, which such a tag looks like: read as Markdown it would show nothing.
  if (/<(?:audio|video|iframe)\b(?![^>]*\bsrc=)[^>]*>/i.test(text) && !/<source\b[^>]*\bsrc=/i.test(text)) {
    return { kind: 'notice', title: 'Media Paste Failed', description: 'The pasted media tag does not include a usable src URL.' };
  }
  if (markdownLike) return { kind: 'markdown', text, label: 'pasted-markdown' };
  if (/<(?:details|iframe|audio|video|section)\b/i.test(html)) return { kind: 'html', html };
  const image = markdownImageSource(trimmed);
  if (image) return { kind: 'media', source: image, forceImage: true };
  const source = mediaSourceInText(trimmed, namesMedium);
  if (source) return { kind: 'media', source, forceImage: false };
  if (/<img\b/i.test(html)) {
    return {
      kind: 'notice',
      title: 'Image Paste Skipped',
      description: 'The copied image did not include a usable URL, file path, or image data.',
      ...(trimmed !== '' ? { text: trimmed } : {}),
    };
  }
  return { kind: 'default' };
}
