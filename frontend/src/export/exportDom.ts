// The captured editor tree made fit to leave the page: editing chrome removed, file
// names that would show as captions dropped, details and media turned into boxes
// every reader shows, and media inlined as data URLs.

// The diagram's source panel is `mendrel-mermaid-editor` in this editor.
const EDITING_CHROME = [
  'mendrel-code-copy-button',
  'mendrel-mermaid-header',
  'mendrel-mermaid-editor-panel',
  'mendrel-mermaid-editor',
  'ProseMirror-trailingBreak',
  'ProseMirror-separator',
  // The hidden fields in which math and HTML blocks are edited.
  'mendrel-math-input',
  'mendrel-html-block-textarea',
];
const EDITING_ATTRIBUTES = ['contenteditable', 'draggable', 'spellcheck', 'tabindex', 'data-mendrel-copy-code', 'data-placeholder'];

function normalizedName(value: string): string {
  let text = value.trim();
  const wrapped = /^url\(\s*(['"]?)(.*?)\1\s*\)$/is.exec(text);
  if (wrapped) text = wrapped[2]!;
  try {
    text = decodeURIComponent(text).trim();
  } catch {
    // kept as written
  }
  return text;
}

function fileNameOf(value: string): string {
  const normalized = normalizedName(value);
  let path = normalized;
  try {
    path = new URL(normalized).pathname;
  } catch {
    // not an absolute URL
  }
  path = path.split(/[?#]/)[0]!;
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  return name || normalized;
}

function imageNameCandidates(image: HTMLImageElement): string[] {
  const values = [
    image.getAttribute('data-file-name'),
    image.getAttribute('fileName'),
    image.getAttribute('filename'),
    image.getAttribute('title'),
    image.currentSrc,
    image.getAttribute('src'),
  ];
  return values
    .filter((value): value is string => !!value)
    .map(fileNameOf)
    .filter((name) => name !== '');
}

function matchesCandidate(text: string, candidates: string[]): boolean {
  const normalized = normalizedName(text);
  return candidates.some((candidate) => normalizedName(candidate) === normalized);
}

/** Removes editing chrome and file names that would read as captions. */
export function cleanExportDom(root: Element): void {
  for (const node of root.querySelectorAll(EDITING_CHROME.map((name) => `.${name}`).join(','))) node.remove();
  for (const node of root.querySelectorAll('.ProseMirror-selectednode')) node.classList.remove('ProseMirror-selectednode');
  for (const node of root.querySelectorAll('[srcset]')) node.removeAttribute('srcset');
  for (const image of root.querySelectorAll('img')) {
    const candidates = imageNameCandidates(image);
    if (matchesCandidate(image.getAttribute('alt') ?? '', candidates)) image.setAttribute('alt', '');
    const title = image.getAttribute('title');
    if (title !== null && matchesCandidate(title, candidates)) image.removeAttribute('title');
  }
  for (const caption of root.querySelectorAll('figure figcaption')) {
    const image = caption.closest('figure')?.querySelector('img');
    if (image && matchesCandidate(caption.textContent ?? '', imageNameCandidates(image))) caption.remove();
  }
  for (const node of [root, ...root.querySelectorAll('*')]) {
    for (const name of EDITING_ATTRIBUTES) node.removeAttribute(name);
  }
}

/** The label of a media source: its file name, else its host, else the source. */
export function mediaSourceLabel(source: string): string {
  try {
    const url = new URL(source);
    const segment = url.pathname
      .split('/')
      .filter((part) => part !== '')
      .at(-1);
    if (segment) {
      try {
        return decodeURIComponent(segment);
      } catch {
        return segment;
      }
    }
    return url.host || source;
  } catch {
    const path = source.split(/[?#]/)[0]!;
    return (
      path
        .split('/')
        .filter((part) => part !== '')
        .at(-1) ?? source
    );
  }
}

const MEDIA_KINDS: Record<string, string> = { AUDIO: 'Audio', VIDEO: 'Video', IFRAME: 'Embedded content' };

function element(doc: Document, tag: string, className: string, text?: string): HTMLElement {
  const node = doc.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

/** Shows hidden HTML previews and turns details and media into plain boxes. */
export function normalizeExportDom(root: Element): void {
  const doc = root.ownerDocument;
  for (const preview of root.querySelectorAll('.mendrel-html-block-preview[hidden]')) preview.removeAttribute('hidden');
  // A checkbox's state is a property the copy does not carry: a done task is written checked.
  for (const item of root.querySelectorAll('li[data-type="taskItem"]')) {
    const box = item.querySelector(':scope > label > input[type="checkbox"]');
    if (item.getAttribute('data-checked') === 'true') box?.setAttribute('checked', '');
    else box?.removeAttribute('checked');
  }
  // The last first, so inner details are replaced before the outer ones copy them.
  for (const details of Array.from(root.querySelectorAll('details')).reverse()) {
    const summary = Array.from(details.children).find((child) => child.tagName === 'SUMMARY');
    const section = element(doc, 'section', 'markdown-export-details');
    section.append(element(doc, 'div', 'markdown-export-details-summary', summary?.textContent?.trim() || 'Details'));
    const body = element(doc, 'div', 'markdown-export-details-body');
    for (const child of details.childNodes) if (child !== summary) body.append(child.cloneNode(true));
    section.append(body);
    details.replaceWith(section);
  }
  for (const media of root.querySelectorAll('audio, video, iframe')) {
    const source = media.getAttribute('src')?.trim() || media.querySelector(':scope > source')?.getAttribute('src')?.trim() || '';
    const box = element(doc, 'div', 'markdown-export-media-fallback');
    box.append(element(doc, 'span', 'markdown-export-media-fallback-title', MEDIA_KINDS[media.tagName]));
    box.append(
      element(doc, 'span', 'markdown-export-media-fallback-detail', source ? mediaSourceLabel(source) : 'Media source unavailable'),
    );
    media.replaceWith(box);
  }
}

/** Fetches a reference's bytes as a data URL; nothing when it cannot. */
export type MediaFetcher = (documentPath: string, reference: string) => Promise<string | null>;

/** A URL through which the native side serves a workspace medium. */
export function isAssetUrl(reference: string): boolean {
  if (/^mendrel-asset:/i.test(reference)) return true;
  try {
    const url = new URL(reference);
    return /^https?:$/.test(url.protocol) && url.hostname === 'mendrel-asset.localhost';
  } catch {
    return false;
  }
}

function assetPathOf(reference: string): string {
  try {
    return new URL(reference).searchParams.get('assetPath') ?? reference;
  } catch {
    return reference;
  }
}

const NOT_FETCHED = /^(?:#|mailto:|tel:|javascript:)/i;

/** Puts each medium's data URL in place; one that cannot be fetched keeps its reference, an asset URL its asset path. */
export async function inlineExportMedia(root: Element, documentPath: string, fetchMedia: MediaFetcher): Promise<void> {
  const targets: [Element, string][] = [];
  const collect = (selector: string, attribute: string) => {
    for (const node of root.querySelectorAll(selector)) if (node.getAttribute(attribute)) targets.push([node, attribute]);
  };
  collect('audio, img, source, video', 'src');
  collect('video', 'poster');
  for (const image of root.getElementsByTagNameNS('http://www.w3.org/2000/svg', 'image')) {
    if (image.getAttribute('href')) targets.push([image, 'href']);
  }
  await Promise.all(
    targets.map(async ([node, attribute]) => {
      const reference = node.getAttribute(attribute)!;
      const trimmed = reference.trim();
      const dataUrl = trimmed === '' || NOT_FETCHED.test(trimmed) ? null : await fetchMedia(documentPath, reference);
      if (dataUrl) node.setAttribute(attribute, dataUrl);
      else if (isAssetUrl(reference)) node.setAttribute(attribute, assetPathOf(reference));
    }),
  );
}
