import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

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

// The rich document the rendered editor's benchmark opens: sections of headings, paragraphs with
// marks, lists, a table, code and math, repeated to the size asked for.
/** @param {number} megabytes @returns {string} */
export function richDocument(megabytes) {
  const sections = [];
  let size = 0;
  for (let index = 0; size < megabytes * 1024 * 1024; index += 1) {
    const section = [
      `## Section ${index}`,
      `A paragraph of section ${index} with **strong** and *emphasised* words, \`inline code\`, a [link](https://example.com/${index}) and $x_${index}^2$ inline.`,
      `- first point of ${index}\n- second point with ~~struck~~ text\n  - a nested point`,
      `1. step one\n2. step two`,
      `| Name | Value | Note |\n| :--- | ---: | :---: |\n| row ${index} | ${index * 3} | plain |\n| more | ${index + 1} | **bold** |`,
      '```ts\nfunction section' + index + '(value: number): number {\n  return value * ' + index + ';\n}\n```',
      `$$\n\\sum_{k=0}^{${index}} k^2\n$$`,
      `> A quoted remark about section ${index}.`,
    ].join('\n\n');
    sections.push(section);
    size += section.length + 2;
  }
  return sections.join('\n\n');
}

// Real Markdown: the READMEs of the page's packages in name order, joined until the size asked
// for (repeated when they run out).
/** @param {number} megabytes @returns {string} */
export function realMarkdown(megabytes) {
  const modules = join(dirname(fileURLToPath(import.meta.url)), '..', 'node_modules');
  const readmes = [];
  for (const name of readdirSync(modules).sort()) {
    try {
      readmes.push(readFileSync(join(modules, name, 'README.md'), 'utf8').trim());
    } catch {
      // A package without a README at its root.
    }
  }
  const parts = [];
  let size = 0;
  for (let index = 0; size < megabytes * 1024 * 1024; index += 1) {
    const text = readmes[index % readmes.length];
    parts.push(text);
    size += text.length + 2;
  }
  return `${parts.join('\n\n')}\n`;
}
