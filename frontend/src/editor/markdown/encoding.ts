// Text encodings shared by the dialect's transforms, reader, writer and HTML output.

export function escapeAttribute(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

export function escapeText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** URI-component-encoded, then attribute-escaped: safe inside a double-quoted attribute. */
export function encodeAttribute(text: string): string {
  return escapeAttribute(encodeURIComponent(text));
}

export function decodeAttribute(value: string): string {
  const unescaped = decodeBasicReferences(value);
  try {
    return decodeURIComponent(unescaped);
  } catch {
    return unescaped;
  }
}

const BASIC_REFERENCES: Record<string, string> = {
  '&nbsp;': ' ',
  '&quot;': '"',
  '&#39;': "'",
  '&lt;': '<',
  '&gt;': '>',
  '&amp;': '&',
};

function decodeBasicReferences(text: string): string {
  return text.replace(/&(?:nbsp|quot|#39|lt|gt|amp);/g, (reference) => BASIC_REFERENCES[reference] ?? reference);
}

/** Attributes of the first tag in an HTML snippet (or of the given tag text): names lower-cased. */
export function parseTagAttributes(tag: string): Map<string, string | null> {
  const attributes = new Map<string, string | null>();
  const body = tag.replace(/^<\s*[A-Za-z][\w-]*/, '').replace(/\/?>\s*$/, '');
  const pattern = /([^\s"'<>/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/g;
  for (const match of body.matchAll(pattern)) {
    const name = match[1]!.toLowerCase();
    if (attributes.has(name)) continue;
    const raw = match[2] ?? match[3] ?? match[4];
    attributes.set(name, raw === undefined ? null : decodeBasicReferences(raw));
  }
  return attributes;
}

/** The first start tag of an element named `tag` in `html`, or null. */
export function findStartTag(html: string, tag: string): string | null {
  const match = new RegExp(`<${tag}(?=[\\s/>])[^>]*>`, 'i').exec(html);
  return match ? match[0] : null;
}

/** Text of an HTML snippet: line-breaking tags become line breaks, other tags go. */
export function htmlInnerText(html: string): string {
  return html
    .replace(/<br\s*\/?>|<\/(?:div|p|li|tr)\s*>/gi, '\n')
    .replace(/<[^>]*>/g, '')
    .replace(/&#x([0-9a-f]+);/gi, (_, hex: string) => safeCodePoint(parseInt(hex, 16)))
    .replace(/&#(\d+);/g, (_, decimal: string) => safeCodePoint(parseInt(decimal, 10)))
    .replace(/&(?:nbsp|quot|#39|lt|gt|amp);/g, (reference) => BASIC_REFERENCES[reference] ?? reference);
}

function safeCodePoint(code: number): string {
  return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : '\uFFFD';
}
