// What a Markdown file holds besides its text: a byte-order mark before it and a line break
// after its last line. The rendered editor reads the text without them and writes them back as
// the file had them.

const BYTE_ORDER_MARK = '\uFEFF';

export interface TextForm {
  byteOrderMark: boolean;
  finalLineBreak: boolean;
}

export function textFormOf(text: string): TextForm {
  return { byteOrderMark: text.startsWith(BYTE_ORDER_MARK), finalLineBreak: text.endsWith('\n') };
}

/** The text without its byte-order mark, which is no content: read with it, a first heading reads as a paragraph. */
export function withoutByteOrderMark(text: string): string {
  return text.startsWith(BYTE_ORDER_MARK) ? text.slice(BYTE_ORDER_MARK.length) : text;
}

/** Written Markdown in the form of the text it was read from. */
export function inTextForm(markdown: string, form: TextForm): string {
  const body = form.finalLineBreak && markdown !== '' && !markdown.endsWith('\n') ? `${markdown}\n` : markdown;
  return form.byteOrderMark ? BYTE_ORDER_MARK + body : body;
}
