const WHITE_SPACE = /\s/;

/** Runs of non-white-space characters; a loop, since a match list of a long document costs a frame. */
export function countWords(text: string): number {
  let words = 0;
  let inWord = false;
  for (let index = 0; index < text.length; index += 1) {
    const code = text.charCodeAt(index);
    const space = code === 32 || (code >= 9 && code <= 13) || (code > 127 && WHITE_SPACE.test(text[index]));
    if (!space && !inWord) words += 1;
    inWord = !space;
  }
  return words;
}
