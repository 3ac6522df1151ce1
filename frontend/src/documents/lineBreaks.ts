// A document goes back to its file with the line breaks the file has. The editors hand over text
// with line feeds alone (the AI marks are found in that text), so a file written with carriage
// returns before its line feeds gets them back only where the text leaves for the disk.

export type LineBreak = '\r\n' | '\n';

/** The line break of a stored text: that of its first line. */
export function lineBreakOf(text: string): LineBreak {
  const at = text.indexOf('\n');
  return at > 0 && text[at - 1] === '\r' ? '\r\n' : '\n';
}

export function withLineBreaks(text: string, lineBreak: LineBreak): string {
  return lineBreak === '\r\n' ? text.replace(/\r?\n/g, '\r\n') : text;
}
