// HTML elements in a whole text, found in one pass. A pattern such as
// /<mark\b[^>]*>[\s\S]*?<\/mark>/g searches the rest of the text for every start tag left open,
// so a text with many of them costs the square of its length; here each part of the text is
// searched once for a start tag's end and for a closing tag, and a search that found nothing is
// not repeated further on.

/** The first match of `pattern` (global) at or after a position, for positions asked in increasing order. */
function forwardSearch(text: string, pattern: RegExp): (from: number) => RegExpExecArray | null {
  let found: RegExpExecArray | null = null;
  let noneFrom = Infinity;
  return (from) => {
    if (from >= noneFrom) return null;
    if (found !== null && found.index >= from) return found;
    pattern.lastIndex = from;
    found = pattern.exec(text);
    if (found === null) noneFrom = from;
    return found;
  };
}

export interface FoundElement {
  start: number;
  end: number;
  /** The element's name in lower case. */
  name: string;
  /** The start tag from its "<" to its end (the tag's end excluded): its attributes, readable by pattern. */
  tag: string;
  /** What lies between the start tag and the closing tag ("" for an element that closes itself). */
  inner: string;
  /** The whole element. */
  text: string;
}

export interface ElementSyntax {
  /** Global pattern of a start tag's beginning, the element's name in group 1 ("<(audio|video)\b"). */
  opening: RegExp;
  /** The text ending a start tag; without it the closing tag is searched for right after `opening`. */
  tagEnd?: string;
  /** A closing tag of an element named `name`, as a pattern's source. */
  closing: (name: string) => string;
  /** Whether a start tag ending in "/" before its end is the whole element. */
  selfClosing?: boolean;
  /** Flags of the closing pattern: "i" to match any letter case. */
  flags?: string;
  /** Whether a start tag counts; one that does not is passed over. */
  accept?: (tag: string) => boolean;
}

/**
 * The elements of `text` in order, each from its start tag to the first closing tag of its name
 * after it, as the lazy pattern finds them: no element begins inside an earlier one.
 */
export function findElements(text: string, syntax: ElementSyntax): FoundElement[] {
  const tagEnd = syntax.tagEnd === undefined ? null : forwardSearch(text, new RegExp(escapePattern(syntax.tagEnd), 'g'));
  const closings = new Map<string, (from: number) => RegExpExecArray | null>();
  const closingOf = (name: string) => {
    let search = closings.get(name);
    if (!search) {
      search = forwardSearch(text, new RegExp(syntax.closing(name), `g${syntax.flags ?? ''}`));
      closings.set(name, search);
    }
    return search;
  };
  const found: FoundElement[] = [];
  const opening = new RegExp(syntax.opening.source, syntax.opening.flags.includes('g') ? syntax.opening.flags : `${syntax.opening.flags}g`);
  for (let start = opening.exec(text); start !== null; start = opening.exec(text)) {
    const name = start[1]!.toLowerCase();
    let bodyStart = start.index + start[0].length;
    let tag = start[0];
    if (tagEnd) {
      const end = tagEnd(bodyStart);
      if (end === null) break;
      tag = text.slice(start.index, end.index);
      bodyStart = end.index + end[0].length;
    }
    if (syntax.accept && !syntax.accept(tag)) continue;
    if (syntax.selfClosing && tag.endsWith('/')) {
      found.push(element(text, start.index, bodyStart, name, tag, bodyStart));
      opening.lastIndex = bodyStart;
      continue;
    }
    const close = closingOf(name)(bodyStart);
    if (close === null) continue;
    const end = close.index + close[0].length;
    found.push(element(text, start.index, end, name, tag, bodyStart, close.index));
    opening.lastIndex = end;
  }
  return found;
}

function element(
  text: string,
  start: number,
  end: number,
  name: string,
  tag: string,
  bodyStart: number,
  bodyEnd = bodyStart,
): FoundElement {
  return { start, end, name, tag, inner: text.slice(bodyStart, bodyEnd), text: text.slice(start, end) };
}

/** `text` with each element found replaced by what `replace` gives for it. */
export function replaceElements(text: string, syntax: ElementSyntax, replace: (element: FoundElement) => string): string {
  let out = '';
  let at = 0;
  for (const found of findElements(text, syntax)) {
    out += text.slice(at, found.start) + replace(found);
    at = found.end;
  }
  return out + text.slice(at);
}

function escapePattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
}
