// The document schema: every node and mark of the dialect, with its HTML form (rendering,
// copying) and the HTML rules that read pasted HTML back.
import { Schema, type DOMOutputSpec, type MarkSpec, type NodeSpec } from '@tiptap/pm/model';
import { decodeAttribute, encodeAttribute } from './encoding';
import { sanitizeHtml } from './sanitize';
import { frameAddress, frameSandbox, isScriptUrl } from './urls';

export type CellAlignment = 'left' | 'center' | 'right';

export function readAlignment(value: string | null | undefined): CellAlignment | null {
  const normalised = value?.trim().toLowerCase();
  return normalised === 'left' || normalised === 'center' || normalised === 'right' ? normalised : null;
}

/** A src that counts: not empty and not a javascript: URL. */
export function usableSource(value: string | null | undefined): string | null {
  if (value == null || value === '' || isScriptUrl(value)) return null;
  return value;
}

/** A positive finite number from an attribute, else null. */
export function positiveNumber(value: string | null | undefined): number | null {
  if (value == null || value.trim() === '') return null;
  const number = Number(value);
  return Number.isFinite(number) && number > 0 ? number : null;
}

const SAFE_LINK_SCHEME = /^(?:https?|ftps?|mailto|tel|callto|sms|cid|xmpp):/i;

/** The href a link is shown with: empty for schemes that could run code or leave the app oddly. */
export function displayedHref(href: string): string {
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(href.trim());
  return scheme && !SAFE_LINK_SCHEME.test(href.trim()) ? '' : href;
}

const FOOTNOTE_ANCHOR = /^#mendrel-fn-(?!ref-)./;

function attrsOf(element: HTMLElement, names: string[]): Record<string, string | null> {
  return Object.fromEntries(names.map((name) => [name, element.getAttribute(name)]));
}

function mediaSource(element: HTMLElement): string | null {
  return usableSource(element.getAttribute('src')) ?? usableSource(element.querySelector('source')?.getAttribute('src'));
}

function withoutNulls(attributes: Record<string, unknown>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [name, value] of Object.entries(attributes)) {
    if (value !== null && value !== undefined && value !== false) out[name] = String(value);
  }
  return out;
}

const tableCellAttrs = {
  colspan: { default: 1 },
  rowspan: { default: 1 },
  colwidth: { default: null },
  align: { default: null },
};

function tableCell(tag: 'th' | 'td'): NodeSpec {
  return {
    content: 'block+',
    attrs: tableCellAttrs,
    tableRole: tag === 'th' ? 'header_cell' : 'cell',
    isolating: true,
    parseDOM: [
      {
        tag,
        getAttrs: (element: HTMLElement) => ({
          colspan: Number(element.getAttribute('colspan') ?? 1) || 1,
          rowspan: Number(element.getAttribute('rowspan') ?? 1) || 1,
          align: readAlignment(element.getAttribute('align')) ?? readAlignment(element.style.textAlign),
        }),
      },
    ],
    toDOM: (node) => {
      const align = node.attrs.align as CellAlignment | null;
      return [
        tag,
        withoutNulls({
          colspan: node.attrs.colspan === 1 ? null : node.attrs.colspan,
          rowspan: node.attrs.rowspan === 1 ? null : node.attrs.rowspan,
          align,
          style: align ? `text-align: ${align};` : null,
        }),
        0,
      ];
    },
  };
}

/** An audio or video node: a src is required; the view loads `resolvedSrc` when set. */
function mediaNode(
  tag: 'audio' | 'video',
  extraAttrs: Record<string, { default: null }>,
  readExtra: (element: HTMLElement) => Record<string, unknown>,
): NodeSpec {
  return {
    group: 'block',
    atom: true,
    draggable: true,
    attrs: {
      controls: { default: true },
      fileName: { default: null },
      mimeType: { default: null },
      resolvedSrc: { default: null },
      src: { default: null },
      title: { default: null },
      ...extraAttrs,
    },
    parseDOM: [
      {
        tag,
        getAttrs: (element: HTMLElement) => {
          const src = mediaSource(element);
          if (src === null) return false;
          return { controls: element.hasAttribute('controls'), src, title: element.getAttribute('title'), ...readExtra(element) };
        },
      },
    ],
    toDOM: (node) => [
      tag,
      withoutNulls({
        controls: node.attrs.controls ? 'true' : null,
        src: node.attrs.resolvedSrc ?? node.attrs.src,
        poster: node.attrs.resolvedPoster ?? node.attrs.poster,
        width: node.attrs.width,
        height: node.attrs.height,
        title: node.attrs.title,
      }),
    ],
  };
}

export const nodeSpecs: Record<string, NodeSpec> = {
  doc: { content: 'block+' },
  paragraph: { group: 'block', content: 'inline*', parseDOM: [{ tag: 'p' }], toDOM: () => ['p', 0] },
  heading: {
    group: 'block',
    content: 'inline*',
    attrs: { level: { default: 1 } },
    defining: true,
    parseDOM: [1, 2, 3, 4, 5, 6].map((level) => ({ tag: `h${level}`, attrs: { level } })),
    toDOM: (node) => [`h${node.attrs.level as number}`, 0],
  },
  blockquote: { group: 'block', content: 'block+', defining: true, parseDOM: [{ tag: 'blockquote' }], toDOM: () => ['blockquote', 0] },
  bulletList: { group: 'block list', content: 'listItem+', parseDOM: [{ tag: 'ul' }], toDOM: () => ['ul', 0] },
  orderedList: {
    group: 'block list',
    content: 'listItem+',
    attrs: { start: { default: 1 }, type: { default: null } },
    parseDOM: [
      {
        tag: 'ol',
        getAttrs: (element: HTMLElement) => ({
          start: Number(element.getAttribute('start') ?? 1) || 1,
          type: element.getAttribute('type'),
        }),
      },
    ],
    toDOM: (node) => ['ol', withoutNulls({ start: node.attrs.start === 1 ? null : node.attrs.start, type: node.attrs.type }), 0],
  },
  listItem: { content: 'paragraph block*', defining: true, parseDOM: [{ tag: 'li' }], toDOM: () => ['li', 0] },
  taskList: {
    group: 'block list',
    content: 'taskItem+',
    parseDOM: [{ tag: 'ul[data-type="taskList"]', priority: 60 }],
    toDOM: () => ['ul', { 'data-type': 'taskList' }, 0],
  },
  taskItem: {
    content: 'paragraph block*',
    attrs: { checked: { default: false } },
    defining: true,
    parseDOM: [
      {
        tag: 'li[data-type="taskItem"]',
        priority: 60,
        getAttrs: (element: HTMLElement) => ({ checked: element.getAttribute('data-checked') === 'true' }),
      },
    ],
    toDOM: (node) => ['li', { 'data-type': 'taskItem', 'data-checked': String(node.attrs.checked) }, 0],
  },
  codeBlock: {
    group: 'block',
    content: 'text*',
    marks: '',
    code: true,
    defining: true,
    attrs: { language: { default: null } },
    parseDOM: [
      {
        tag: 'pre',
        preserveWhitespace: 'full',
        getAttrs: (element: HTMLElement) => ({
          language:
            element.getAttribute('data-language') ?? /language-(\S+)/.exec(element.querySelector('code')?.className ?? '')?.[1] ?? null,
        }),
      },
    ],
    toDOM: (node) => {
      const language = node.attrs.language as string | null;
      return [
        'pre',
        withoutNulls({ class: 'mendrel-code-block', 'data-language': language }),
        ['div', { class: 'mendrel-code-toolbar', contenteditable: 'false' }],
        ['code', withoutNulls({ class: language ? `language-${language}` : null }), 0],
      ];
    },
  },
  horizontalRule: { group: 'block', parseDOM: [{ tag: 'hr' }], toDOM: () => ['hr'] },
  hardBreak: { group: 'inline', inline: true, selectable: false, parseDOM: [{ tag: 'br' }], toDOM: () => ['br'] },
  text: { group: 'inline' },
  image: {
    group: 'inline',
    inline: true,
    draggable: true,
    attrs: {
      src: { default: null },
      alt: { default: null },
      title: { default: null },
      fileName: { default: null },
      mimeType: { default: null },
      resolvedSrc: { default: null },
    },
    parseDOM: [{ tag: 'img[src]', getAttrs: (element: HTMLElement) => attrsOf(element, ['src', 'alt', 'title']) }],
    toDOM: (node) => [
      'img',
      withoutNulls({
        class: 'mendrel-image',
        src: node.attrs.resolvedSrc ?? node.attrs.src,
        alt: node.attrs.alt,
        title: node.attrs.title,
      }),
    ],
  },
  table: {
    group: 'block',
    content: 'tableRow+',
    tableRole: 'table',
    isolating: true,
    parseDOM: [{ tag: 'table' }],
    toDOM: () => ['div', { class: 'tableWrapper' }, ['table', ['tbody', 0]]],
  },
  tableRow: { content: '(tableCell | tableHeader)*', tableRole: 'row', parseDOM: [{ tag: 'tr' }], toDOM: () => ['tr', 0] },
  tableHeader: tableCell('th'),
  tableCell: tableCell('td'),
  blockMath: {
    group: 'block',
    atom: true,
    attrs: { latex: { default: '' } },
    parseDOM: [
      { tag: 'div[data-type="block-math"]', getAttrs: (element: HTMLElement) => ({ latex: element.getAttribute('data-latex') ?? '' }) },
    ],
    toDOM: (node) => ['div', { 'data-type': 'block-math', 'data-latex': node.attrs.latex as string }],
  },
  inlineMath: {
    group: 'inline',
    inline: true,
    atom: true,
    attrs: { latex: { default: '' } },
    parseDOM: [
      { tag: 'span[data-type="inline-math"]', getAttrs: (element: HTMLElement) => ({ latex: element.getAttribute('data-latex') ?? '' }) },
    ],
    toDOM: (node) => ['span', { 'data-type': 'inline-math', 'data-latex': node.attrs.latex as string }],
  },
  emoji: {
    group: 'inline',
    inline: true,
    atom: true,
    attrs: { name: { default: null } },
    parseDOM: [{ tag: 'span[data-type="emoji"]', getAttrs: (element: HTMLElement) => ({ name: element.getAttribute('data-name') }) }],
    toDOM: (node) => ['span', withoutNulls({ 'data-type': 'emoji', 'data-name': node.attrs.name }), `:${node.attrs.name as string}:`],
  },
  mendrelAudio: mediaNode('audio', {}, () => ({})),
  mendrelVideo: mediaNode(
    'video',
    { height: { default: null }, poster: { default: null }, resolvedPoster: { default: null }, width: { default: null } },
    (element) => ({
      width: positiveNumber(element.getAttribute('width')),
      height: positiveNumber(element.getAttribute('height')),
      poster: usableSource(element.getAttribute('poster')),
    }),
  ),
  mendrelIframe: {
    group: 'block',
    atom: true,
    draggable: true,
    attrs: {
      allow: { default: null },
      allowfullscreen: { default: true },
      height: { default: 405 },
      resolvedSrc: { default: null },
      src: { default: null },
      title: { default: null },
      width: { default: 720 },
    },
    parseDOM: [
      {
        tag: 'iframe',
        getAttrs: (element: HTMLElement) => {
          const src = usableSource(element.getAttribute('src'));
          if (src === null) return false;
          return {
            allow: element.getAttribute('allow'),
            allowfullscreen: element.hasAttribute('allowfullscreen'),
            width: positiveNumber(element.getAttribute('width')) ?? 720,
            height: positiveNumber(element.getAttribute('height')) ?? 405,
            src,
            title: element.getAttribute('title'),
          };
        },
      },
    ],
    toDOM: (node) => {
      const address = frameAddress((node.attrs.resolvedSrc ?? node.attrs.src) as string | null);
      return [
        'iframe',
        withoutNulls({
          src: address,
          width: node.attrs.width,
          height: node.attrs.height,
          allow: node.attrs.allow,
          allowfullscreen: node.attrs.allowfullscreen ? 'true' : null,
          title: node.attrs.title,
          // Sandboxed like every iframe the sanitiser lets through.
          sandbox: frameSandbox(address),
        }),
      ];
    },
  },
  mendrelHtmlBlock: {
    group: 'block',
    atom: true,
    draggable: true,
    attrs: { html: { default: '' } },
    parseDOM: [
      { tag: 'details', getAttrs: (element: HTMLElement) => ({ html: sanitizeHtml(element.outerHTML) }) },
      {
        tag: 'section[data-mendrel-html-block]',
        getAttrs: (element: HTMLElement) => ({ html: sanitizeHtml(decodeAttribute(element.getAttribute('data-html') ?? '')) }),
      },
      { tag: 'section[data-mendrel-callout]', getAttrs: (element: HTMLElement) => ({ html: sanitizeHtml(element.outerHTML) }) },
      { tag: 'section[data-mendrel-footnotes]', getAttrs: (element: HTMLElement) => ({ html: sanitizeHtml(element.outerHTML) }) },
    ],
    toDOM: (node) => ['section', { 'data-html': sanitizeHtml(node.attrs.html as string), 'data-mendrel-html-block': 'true' }],
  },
  mendrelHtmlInline: {
    group: 'inline',
    inline: true,
    atom: true,
    attrs: { html: { default: '' } },
    toDOM: (node) => ['span', { 'data-html': sanitizeHtml(node.attrs.html as string), 'data-mendrel-html-inline': 'true' }],
  },
  mendrelMermaid: {
    group: 'block',
    atom: true,
    draggable: true,
    selectable: true,
    attrs: { code: { default: '' } },
    parseDOM: [
      {
        tag: 'section[data-mendrel-mermaid]',
        getAttrs: (element: HTMLElement) => ({ code: decodeAttribute(element.getAttribute('data-mermaid-code') ?? '') }),
      },
    ],
    toDOM: (node) => [
      'section',
      {
        class: 'mendrel-mermaid-block',
        'data-mermaid-code': encodeAttribute(node.attrs.code as string),
        'data-mendrel-mermaid': 'true',
      },
    ],
  },
  mendrelAiGeneratedBlock: {
    group: 'block',
    content: 'block+',
    defining: true,
    attrs: { createdAt: { default: 0 }, provenanceId: { default: '' }, sourceMessageId: { default: '' } },
    parseDOM: [
      {
        tag: 'section[data-mendrel-ai-generated]',
        getAttrs: (element: HTMLElement) => ({
          createdAt: Number.parseInt(element.getAttribute('data-mendrel-ai-created-at') ?? '', 10) || 0,
          provenanceId: element.getAttribute('data-mendrel-ai-provenance-id') ?? '',
          sourceMessageId: element.getAttribute('data-mendrel-ai-source-message-id') ?? '',
        }),
      },
    ],
    toDOM: (node) => [
      'section',
      {
        class: 'mendrel-ai-generated-block',
        'data-mendrel-ai-generated': 'true',
        'data-mendrel-ai-created-at': String(node.attrs.createdAt),
        'data-mendrel-ai-provenance-id': node.attrs.provenanceId as string,
        'data-mendrel-ai-source-message-id': node.attrs.sourceMessageId as string,
      },
      0,
    ],
  },
};

function simpleMark(tags: string[], extra: Partial<MarkSpec> = {}): MarkSpec {
  return { parseDOM: tags.map((tag) => ({ tag })), toDOM: () => [tags[0]!, 0], ...extra };
}

// Order matters: it is the nesting order of marks, outermost first, and the writer follows it.
export const markSpecs: Record<string, MarkSpec> = {
  link: {
    attrs: {
      href: { default: null },
      title: { default: null },
      target: { default: null },
      rel: { default: null },
      class: { default: null },
    },
    inclusive: false,
    parseDOM: [
      {
        tag: 'a[href]',
        getAttrs: (element: HTMLElement) => attrsOf(element, ['href', 'title', 'target', 'rel', 'class']),
      },
    ],
    toDOM: (mark): DOMOutputSpec => {
      const href = (mark.attrs.href as string | null) ?? '';
      if (FOOTNOTE_ANCHOR.test(href)) {
        const classes = [mark.attrs.class as string | null, 'footnote-ref'].filter(Boolean).join(' ');
        return ['a', { href, class: classes, 'data-footnote-ref': 'true' }, 0];
      }
      return [
        'a',
        withoutNulls({
          href: displayedHref(href),
          title: mark.attrs.title,
          class: mark.attrs.class,
          rel: 'noreferrer noopener',
          target: '_blank',
        }),
        0,
      ];
    },
  },
  bold: simpleMark(['strong', 'b']),
  italic: simpleMark(['em', 'i']),
  strike: simpleMark(['s', 'del', 'strike']),
  underline: simpleMark(['u', 'ins']),
  highlight: simpleMark(['mark']),
  subscript: simpleMark(['sub'], { excludes: 'superscript' }),
  superscript: simpleMark(['sup'], { excludes: 'subscript' }),
  code: simpleMark(['code']),
  mendrelAiGenerated: {
    inclusive: false,
    attrs: { provenanceId: { default: '' } },
    parseDOM: [{ tag: 'span[data-mendrel-ai-generated-text]' }],
    toDOM: (mark) => [
      'span',
      {
        class: 'mendrel-ai-generated-text',
        'data-mendrel-ai-generated-text': 'true',
        'data-mendrel-ai-provenance-id': mark.attrs.provenanceId as string,
      },
      0,
    ],
  },
  mendrelAiEdited: {
    inclusive: false,
    attrs: { provenanceId: { default: '' } },
    parseDOM: [{ tag: 'span[data-mendrel-ai-edited]' }],
    toDOM: (mark) => [
      'span',
      {
        class: 'mendrel-ai-edited-text',
        'data-mendrel-ai-edited': 'true',
        'data-mendrel-ai-provenance-id': mark.attrs.provenanceId as string,
      },
      0,
    ],
  },
};

export const dialectSchema = new Schema({ nodes: nodeSpecs, marks: markSpecs });
