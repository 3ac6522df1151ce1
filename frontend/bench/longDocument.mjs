// The long Markdown document both typing benchmarks type into: a heading every 40 lines, the
// other lines with emphasis, a link and code.
/** @param {number} megabytes @returns {string} */
export function longDocument(megabytes) {
  const lines = [];
  let size = 0;
  for (let index = 0; size < megabytes * 1024 * 1024; index += 1) {
    const line =
      index % 40 === 0
        ? `## Section ${index / 40}`
        : `Line ${index} of a long document, with *some* emphasis, a [link](https://example.com/${index}) and \`code\`.`;
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join('\n');
}
