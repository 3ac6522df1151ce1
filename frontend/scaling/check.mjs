// Fails when a pass over a whole document (reading it, Markdown to HTML, writing it back, the
// transforms, the outline, the export's preparation) grows faster than the text in WebKitGTK's
// JavaScript engine: ten times the text may cost at most fifteen times the time. Node cannot show
// this: its engine compiles patterns that WebKitGTK's only interprets. Real Markdown is timed, and
// real Markdown laced with constructs left open (tags without their end, fences without their
// close, code spans without their other half), where a scan that searches the rest of the text
// for each of them grows with the square of the length.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import console from 'node:console';
import process from 'node:process';
import { fileURLToPath, URL } from 'node:url';

const frontend = fileURLToPath(new URL('..', import.meta.url));
const LIMIT = 15;
const FLOOR = 20;

/** Real Markdown: the READMEs of the installed packages, joined until `bytes` long. */
function realMarkdown(bytes) {
  const parts = [];
  let length = 0;
  const visit = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      if (length >= bytes) return;
      const path = join(folder, entry.name);
      if (entry.isDirectory()) visit(path);
      else if (/^readme\.md$/i.test(entry.name)) {
        const text = readFileSync(path, 'utf8');
        parts.push(text);
        length += text.length + 2;
      }
    }
  };
  while (length < bytes) {
    const before = length;
    visit(join(frontend, 'node_modules'));
    if (length === before) throw new Error('no README found under node_modules');
  }
  return parts.join('\n\n').slice(0, bytes);
}

/**
 * Lines of real Markdown with, after each, blocks of unfinished constructs (the diagram fence is
 * closed by a longer fence, which the reader takes as a close and the diagram transform does not),
 * and long runs of one character at the end.
 */
function lacedMarkdown(bytes) {
  // The first line of each paragraph, so that the constructs are most of the text; none of a
  // fence, whose close cut away would make the rest code, which the passes skip.
  const real = realMarkdown(bytes)
    .split('\n\n')
    .map((paragraph) => paragraph.split('\n', 1)[0])
    .filter((line) => !/^ {0,3}(?:`{3}|~{3})/.test(line));
  let length = 0;
  const laced = [];
  for (let index = 0; length < bytes; index += 1) {
    const blocks = [
      real[index % real.length],
      'x <mark>y <u>z &lt;section data-mendrel-callout="true"&gt; :a [^b] $c',
      '<details><summary>s</summary>',
      '<audio src="a.mp3">',
      '<section data-mendrel-callout="true" data-mendrel-original-markdown="m">',
      '<table><tr><td>t',
      '<h2>h',
      '```mermaid\ngraph\n````',
    ];
    laced.push(...blocks);
    length += blocks.join('\n\n').length + 2;
  }
  // Runs as long as a twentieth of the text: blank lines inside an indented code block, and spaces inside a line.
  const run = Math.floor(bytes / 20);
  const tail = `\n\n    code${'\n'.repeat(run)}    code\n\na${' '.repeat(run)}b\nc`;
  return laced.join('\n\n').slice(0, bytes - tail.length) + tail;
}

execFileSync('npx', ['vite', 'build', '--config', 'scaling/vite.config.ts'], { cwd: frontend, stdio: 'inherit' });
const reader = join(frontend, '../dist/scaling/reader.js');
const folder = mkdtempSync(join(tmpdir(), 'reader-scaling-'));

function measure(name, text) {
  const script = join(folder, `${name}-${text.length}.js`);
  writeFileSync(script, `ReaderScaling.measure(${JSON.stringify(text)});\n`);
  return JSON.parse(execFileSync('jsc', [reader, script], { encoding: 'utf8' }).trim().split('\n').at(-1));
}

let failed = false;
for (const [name, markdown] of [
  ['real', realMarkdown],
  ['laced', lacedMarkdown],
]) {
  const small = measure(name, markdown(100_000));
  const large = measure(name, markdown(1_000_000));
  for (const step of Object.keys(small).filter((key) => key !== 'bytes')) {
    // Below a few tens of milliseconds the engine's warming up and pauses decide the figure; a
    // step that grows with the square of the text still fails from there, at a hundred times it.
    const ratio = large[step] / Math.max(small[step], FLOOR);
    const verdict = ratio <= LIMIT ? 'ok' : 'FAIL';
    failed ||= ratio > LIMIT;
    console.log(
      `${verdict}: ${name} ${step} ${small[step].toFixed(0)} ms at 100 KB, ${large[step].toFixed(0)} ms at 1 MB (x${ratio.toFixed(1)}, at most x${LIMIT})`,
    );
  }
}
process.exit(failed ? 1 : 0);
