// Fails when reading Markdown (or turning it into HTML) grows faster than the text in
// WebKitGTK's JavaScript engine: ten times the text may cost at most fifteen times the time.
// Node cannot show this: its engine compiles patterns that WebKitGTK's only interprets.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import console from 'node:console';
import process from 'node:process';
import { fileURLToPath, URL } from 'node:url';

const frontend = fileURLToPath(new URL('..', import.meta.url));
const LIMIT = 15;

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

execFileSync('npx', ['vite', 'build', '--config', 'scaling/vite.config.ts'], { cwd: frontend, stdio: 'inherit' });
const reader = join(frontend, '../dist/scaling/reader.js');
const folder = mkdtempSync(join(tmpdir(), 'reader-scaling-'));

function measure(bytes) {
  const script = join(folder, `${bytes}.js`);
  writeFileSync(script, `ReaderScaling.measure(${JSON.stringify(realMarkdown(bytes))});\n`);
  return JSON.parse(execFileSync('jsc', [reader, script], { encoding: 'utf8' }).trim().split('\n').at(-1));
}

const small = measure(100_000);
const large = measure(1_000_000);
let failed = false;
for (const step of ['read', 'html']) {
  const ratio = large[step] / small[step];
  const verdict = ratio <= LIMIT ? 'ok' : 'FAIL';
  failed ||= ratio > LIMIT;
  console.log(
    `${verdict}: ${step} ${small[step].toFixed(0)} ms at 100 KB, ${large[step].toFixed(0)} ms at 1 MB (x${ratio.toFixed(1)}, at most x${LIMIT})`,
  );
}
process.exit(failed ? 1 : 0);
