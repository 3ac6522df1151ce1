import DOMPurify from 'dompurify';
import { frameAddress, frameSandbox } from './urls';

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

// Sanitising the same markup again (each drawing of an HTML block, each reading of the same
// callout) gives the same result: the latest results of short inputs are kept by their input.
const CACHE_LIMIT = 512;
const CACHED_INPUT_LIMIT = 64 * 1024;
const sanitised = new Map<string, string>();

type Purifier = ReturnType<typeof DOMPurify>;
let purifier: Purifier | null = null;

/** One sanitiser configured once: passing the configuration to each call copies it every time. */
function configuredPurifier(): Purifier {
  if (purifier) return purifier;
  const created = DOMPurify(window);
  created.setConfig({
    ADD_TAGS: EXTRA_TAGS,
    ADD_ATTR: EXTRA_ATTRIBUTES,
    FORBID_TAGS: ['script', 'form'],
    FORBID_ATTR: ALWAYS_FORBIDDEN_ATTRIBUTES,
  });
  created.addHook('afterSanitizeAttributes', (node) => {
    // A document's iframes may show their page but never reach this one or navigate it: every
    // iframe is sandboxed, whatever the document says. (The page's policy keeps frames off its
    // own origin; the src stays, as it is part of the document's text.)
    if (node.nodeName === 'IFRAME') node.setAttribute('sandbox', frameSandbox(frameAddress(node.getAttribute('src'))));
    if (node.nodeName === 'A' && node.getAttribute('target') !== null) {
      node.setAttribute('rel', 'noreferrer noopener');
    }
  });
  return (purifier = created);
}

/** Sanitised HTML of untrusted markup; where no document object exists the HTML passes unchanged. */
export function sanitizeHtml(html: string): string {
  if (!DOMPurify.isSupported) return html;
  const known = sanitised.get(html);
  if (known !== undefined) return known;
  const clean = configuredPurifier().sanitize(html);
  if (html.length > CACHED_INPUT_LIMIT) return clean;
  if (sanitised.size >= CACHE_LIMIT) sanitised.delete(sanitised.keys().next().value!);
  sanitised.set(html, clean);
  return clean;
}
