import DOMPurify from 'dompurify';

const EXTRA_TAGS = ['audio', 'details', 'iframe', 'section', 'source', 'summary', 'video'];

const EXTRA_ATTRIBUTES = [
  'allow',
  'allowfullscreen',
  'aria-hidden',
  'aria-label',
  'class',
  'controls',
  'data-callout-type',
  'data-footnote-ref',
  'data-latex',
  'data-mermaid-code',
  'data-html',
  'data-type',
  'display',
  'encoding',
  'href',
  'id',
  'poster',
  'src',
  'title',
  'xmlns',
  'data-mendrel-ai-created-at',
  'data-mendrel-ai-edited',
  'data-mendrel-ai-generated',
  'data-mendrel-ai-generated-text',
  'data-mendrel-ai-provenance-id',
  'data-mendrel-ai-source-message-id',
  'data-mendrel-callout',
  'data-mendrel-footnotes',
  'data-mendrel-html-block',
  'data-mendrel-mermaid',
  'data-mendrel-original-markdown',
  'sandbox',
];

const ALWAYS_FORBIDDEN_ATTRIBUTES = ['onerror', 'onload', 'onclick', 'srcdoc'];

// A document's iframes may show their page but never reach this one or navigate it: every
// iframe is sandboxed, whatever the document says. Only a page of another (https) origin may
// run scripts; anything else could lift its own sandbox from our origin.
const REMOTE_IFRAME_SANDBOX = 'allow-scripts allow-same-origin allow-popups allow-presentation';

let hooksInstalled = false;

function installHooks(): void {
  if (hooksInstalled) return;
  hooksInstalled = true;
  DOMPurify.addHook('afterSanitizeAttributes', (node) => {
    if (node.nodeName === 'IFRAME') {
      const remote = /^https:\/\//i.test(node.getAttribute('src')?.trim() ?? '');
      node.setAttribute('sandbox', remote ? REMOTE_IFRAME_SANDBOX : '');
    }
    if (node.nodeName === 'A' && node.getAttribute('target') !== null) {
      node.setAttribute('rel', 'noreferrer noopener');
    }
  });
}

/** Sanitised HTML of untrusted markup; where no document object exists the HTML passes unchanged. */
export function sanitizeHtml(html: string): string {
  if (!DOMPurify.isSupported) return html;
  installHooks();
  return DOMPurify.sanitize(html, {
    ADD_TAGS: EXTRA_TAGS,
    ADD_ATTR: EXTRA_ATTRIBUTES,
    FORBID_TAGS: ['script', 'form'],
    FORBID_ATTR: ALWAYS_FORBIDDEN_ATTRIBUTES,
  });
}
