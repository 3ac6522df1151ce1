// Characters cut off a text's ends by looking at those characters only. A pattern such as
// /\n+$/ or /[ \t]+\n/ tries every run of them inside the text, and in WebKitGTK's engine a long
// run (a code block of many blank lines, a line of many spaces) costs the square of its length.

/** `text` without the characters of `chars` it ends with. */
export function trimEndOf(text: string, chars: string): string {
  let end = text.length;
  while (end > 0 && chars.includes(text[end - 1]!)) end -= 1;
  return text.slice(0, end);
}

/** `text` without the characters of `chars` it starts with. */
export function trimStartOf(text: string, chars: string): string {
  let start = 0;
  while (start < text.length && chars.includes(text[start]!)) start += 1;
  return text.slice(start);
}
