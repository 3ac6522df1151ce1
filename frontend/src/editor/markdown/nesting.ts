// How deep the Markdown readers nest. A few kilobytes of nested markers made the page draw
// thousands of nested blocks (3,000 list markers took 18 s to open), and past its own limit the
// parser stops reading and leaves the rest out. Before any reader sees a text, containers
// (quotes and list items opened on one line) and brackets deeper than the bound are escaped, so
// the deeper levels stay text. Fenced code and HTML blocks are left as they are.

export const MAX_NESTING = 32;

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const HTML_BLOCK_START = /^ {0,3}<[A-Za-z/!?]/;
// One container marker and the space after it, from `lastIndex` on.
const CONTAINER_MARKER = / {0,3}(?:(>)[ \t]?|([-+*]|\d{1,9}[.)])(?:[ \t]+|$))/y;
const INDENTED_CODE = /^(?: {4}|\t)/;

/** Three or more of one of "-", "*" and "_", with only spaces and tabs around them (no pattern: a counted group is one WebKitGTK's engine only interprets). */
function isThematicBreak(text: string): boolean {
  const marks = text.replace(/[ \t]/g, '');
  return marks.length >= 3 && '-*_'.includes(marks[0]!) && marks === marks[0]!.repeat(marks.length);
}

/** The line with its container markers past `limit` escaped: the first of them becomes text. */
function boundContainers(line: string, limit: number): string {
  CONTAINER_MARKER.lastIndex = 0;
  for (let depth = 0; ; depth += 1) {
    const at = CONTAINER_MARKER.lastIndex;
    const marker = CONTAINER_MARKER.exec(line);
    if (!marker) return line;
    const start = at + marker[0].search(/\S/);
    // A line of dashes or stars from here is a thematic break, not further items.
    if (marker[2] && isThematicBreak(line.slice(start))) return line;
    if (depth < limit) continue;
    // "12." is escaped before its dot; ">", "-", "+" and "*" before themselves.
    const escapeAt = marker[2] && /\d/.test(marker[2]) ? start + marker[2].length - 1 : start;
    return `${line.slice(0, escapeAt)}\\${line.slice(escapeAt)}`;
  }
}

/** The paragraph lines with opening brackets past `limit` unclosed ones escaped; indented lines may be code and stay. */
function boundBrackets(lines: string[], limit: number): string[] {
  let depth = 0;
  return lines.map((line) => {
    if ((depth === 0 && line.indexOf('[') === -1) || INDENTED_CODE.test(line)) return line;
    let out = '';
    let copied = 0;
    for (let index = 0; index < line.length; index += 1) {
      const char = line[index];
      if (char === '\\') index += 1;
      else if (char === ']') depth = Math.max(0, depth - 1);
      else if (char === '[') {
        if (depth < limit) depth += 1;
        else {
          out += `${line.slice(copied, index)}\\`;
          copied = index;
        }
      }
    }
    return out + line.slice(copied);
  });
}

/** `markdown` with nothing nested deeper than `limit` levels; text within the bound is unchanged. */
export function boundNesting(markdown: string, limit: number = MAX_NESTING): string {
  const lines = markdown.split('\n');
  const out: string[] = [];
  let paragraph: string[] = [];
  let fence: string | null = null;
  let inHtml = false;
  const flush = () => {
    out.push(...boundBrackets(paragraph, limit));
    paragraph = [];
  };
  for (const line of lines) {
    const fenceOpen = FENCE.exec(line)?.[1];
    if (fence !== null) {
      out.push(line);
      if (fenceOpen && fenceOpen[0] === fence[0] && fenceOpen.length >= fence.length && line.trim() === fenceOpen) fence = null;
      continue;
    }
    if (line.trim() === '') {
      flush();
      inHtml = false;
      out.push(line);
      continue;
    }
    if (fenceOpen || inHtml || HTML_BLOCK_START.test(line)) {
      flush();
      if (fenceOpen) fence = fenceOpen;
      else inHtml = true;
      out.push(line);
      continue;
    }
    paragraph.push(boundContainers(line, limit));
  }
  flush();
  return out.join('\n');
}
