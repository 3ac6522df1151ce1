// The page's share of an export in the real application: a 1 MB document (or the size
// given) with 20 images and 5 diagrams, timed from the press on the export menu's item to the moment the
// request is handed to the native side, for HTML, Word and PNG. The save dialog answers
// at once and the request is not sent on (the native side's share is bench/export_bench.cpp).
// Counts how often each medium is fetched and how many fetches were under way at once.
// A PNG request is sent on, so the file is written: the time to the native side's answer is
// given too, and the picture is decoded and checked for its size.
// Further program paths (e.g. a build of an earlier commit) run the same presses one after the
// other in the same run; their pictures are compared pixel for pixel with the first program's.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node bench/export_menu_bench.mjs [runs, default 3] [kilobytes, default 1000] [formats, default html,docx,image] [programs, default build/mendrel-test-seams]
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';

import { BINARY, freshEnvironment, startApp, waitFor } from '../tests/e2e/harness.mjs';
import { pngPixels } from '../tests/e2e/png-pixels.mjs';

const runs = Number(process.argv[2] ?? 3);
const bytes = Number(process.argv[3] ?? 1000) * 1000;
const formats = (process.argv[4] ?? 'html,docx,image').split(',');
const programs = process.argv.length > 5 ? process.argv.slice(5) : [BINARY];
const MENU_LABELS = { html: 'HTML', docx: 'Word (.docx)', image: 'Image' };
const IMAGES = 20;
const DIAGRAMS = 5;
const PIXEL =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

function writeWorkspace(folder) {
  mkdirSync(join(folder, 'media'), { recursive: true });
  // A one-pixel picture made about 50 KB long by bytes after its end, which readers skip.
  const picture = Buffer.concat([Buffer.from(PIXEL, 'base64'), Buffer.alloc(50_000, 7)]);
  for (let index = 1; index <= IMAGES; index += 1) writeFileSync(join(folder, 'media', `figure-${index}.png`), picture);
  const parts = ['# Export benchmark', ''];
  let section = 0;
  while (parts.join('\n').length < bytes) {
    section += 1;
    parts.push(`## Section ${section}`, '');
    for (let paragraph = 0; paragraph < 6; paragraph += 1) {
      parts.push(`A paragraph with **strong** and *emphasised* words, \`code\` and a [link](https://example.com/${section}) in section ${section}.`, '');
    }
    parts.push('- [x] a finished task', '- [ ] an open task', '');
    if (section <= IMAGES) parts.push(`![](./media/figure-${section}.png)`, '');
    if (section <= DIAGRAMS) parts.push('```mermaid', 'graph TD', `  A${section}[Start] --> B${section}[Finish]`, '```', '');
  }
  writeFileSync(join(folder, 'report.md'), parts.join('\n'));
}

// Wraps the bridge and fetch of the page so an export's request and media fetches are recorded.
const RECORDER = `
  const workspace = window.mendrel.workspace;
  const record = (window.__exportBench = { sent: [], fetches: new Map(), inFlight: 0, mostInFlight: 0 });
  const folder = arguments[0];
  const exportMarkdown = workspace.exportMarkdown.bind(workspace);
  workspace.selectExportPath = async (format, name) => folder + '/' + name;
  workspace.exportMarkdown = async (request) => {
    const sent = { at: performance.now(), format: request.format, size: JSON.stringify(request).length };
    record.sent.push(sent);
    if (request.format !== 'image') return { filePath: request.filePath, format: request.format };
    const answer = await exportMarkdown(request);
    sent.answered = performance.now();
    return answer;
  };
  const plainFetch = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const url = String(input);
    record.fetches.set(url, (record.fetches.get(url) ?? 0) + 1);
    record.inFlight += 1;
    record.mostInFlight = Math.max(record.mostInFlight, record.inFlight);
    try {
      return await plainFetch(input, init);
    } finally {
      record.inFlight -= 1;
    }
  };
  return null;`;

const PRESS = `
  const record = window.__exportBench;
  record.fetches.clear();
  record.mostInFlight = 0;
  document.querySelector('button[data-menu-trigger="export"]').click();
  const started = performance.now();
  requestAnimationFrame(() => {
    const item = [...document.querySelectorAll('.editor-export-menu .editor-menu-item')].find((node) => node.textContent.trim() === arguments[0]);
    record.pressed = performance.now();
    item.click();
  });
  return started;`;

const RESULT = `
  const record = window.__exportBench;
  const sent = record.sent.at(-1);
  if (!sent || sent.at < record.pressed) return null;
  const counts = [...record.fetches.values()];
  if (sent.format === 'image' && sent.answered === undefined) return null;
  return {
    ms: sent.at - record.pressed,
    answeredMs: sent.answered === undefined ? null : sent.answered - record.pressed,
    size: sent.size,
    media: counts.length,
    mostFetchesOfOne: Math.max(0, ...counts),
    mostInFlight: record.mostInFlight,
  };`;

const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;

// The presses of every format in one program; the path of its last picture.
async function measure(program, output) {
  const env = freshEnvironment('export-menu-bench');
  const workspace = join(env.HOME, 'Notes');
  writeWorkspace(workspace);
  const app = await startApp({ env, launcher: program });
  try {
    await app.waitUntilShown();
    await app.addWorkspaceFolder(workspace);
    await waitFor(() => app.execute("return document.querySelector('[data-file-path]') !== null;"), { what: 'the report open', timeoutMs: 60_000 });
    await app.execute("localStorage.setItem('mendrel-export-dependency-notice-acknowledged', 'true'); return null;");
    await app.execute(RECORDER, [output]);
    console.log(`${program}: ${bytes / 1000} KB document, ${IMAGES} images, ${DIAGRAMS} diagrams; load average ${loadavg()[0].toFixed(1)}`);
    for (const format of formats) {
      const label = MENU_LABELS[format];
      const times = [];
      const answers = [];
      let last = null;
      for (let run = 0; run < runs; run += 1) {
        await app.execute(PRESS, [label]);
        last = await waitFor(() => app.execute(RESULT), { what: `the ${format} request`, timeoutMs: 3_600_000, intervalMs: 20 });
        times.push(last.ms);
        if (last.answeredMs !== null) answers.push(last.answeredMs);
        await waitFor(() => app.execute("return document.querySelector('button[data-menu-trigger=\"export\"]:not([disabled])') !== null;"), {
          what: 'the export to end',
        });
      }
      times.sort((a, b) => a - b);
      answers.sort((a, b) => a - b);
      const answered = answers.length > 0 ? `; to the file written: best ${seconds(answers[0])}, median ${seconds(answers[answers.length >> 1])}` : '';
      console.log(
        `${format.padEnd(5)} menu press to request: best ${seconds(times[0])}, median ${seconds(times[times.length >> 1])}${answered}; ` +
          `request ${(last.size / 1e6).toFixed(1)} MB; ${last.media} media fetched, at most ${last.mostFetchesOfOne} time(s) each, up to ${last.mostInFlight} at once; ` +
          `load average ${loadavg()[0].toFixed(1)}`,
      );
    }
  } finally {
    await app.stop();
  }
  return join(output, 'report.png');
}

const output = mkdtempSync(join(tmpdir(), 'export-menu-bench-'));
try {
  let first = null;
  for (const [index, program] of programs.entries()) {
    const folder = join(output, String(index));
    mkdirSync(folder);
    await measure(program, folder);
    if (!formats.includes('image')) continue;
    const file = readFileSync(join(folder, 'report.png'));
    const picture = pngPixels(file);
    console.log(`picture: ${picture.width} x ${picture.height} pixels, ${(file.length / 1e6).toFixed(1)} MB`);
    if (first === null) {
      first = picture;
    } else {
      console.log(`pixels differing from the first program's picture: ${picture.differingPixels(first)}`);
    }
  }
} finally {
  rmSync(output, { recursive: true, force: true });
}
