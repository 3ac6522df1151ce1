// The page's share of an export in the real application: a 1 MB document (or the size
// given) with 20 images and 5 diagrams, timed from the press on the export menu's item to the moment the
// request is handed to the native side, for HTML, Word and PNG. The save dialog answers
// at once and the request is not sent on (the native side's share is bench/export_bench.cpp).
// Counts how often each medium is fetched and how many fetches were under way at once.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node bench/export_menu_bench.mjs [runs, default 3] [kilobytes, default 1000] [formats, default html,docx,image]
import { mkdirSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';

import { freshEnvironment, startApp, waitFor } from '../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] ?? 3);
const bytes = Number(process.argv[3] ?? 1000) * 1000;
const formats = (process.argv[4] ?? 'html,docx,image').split(',');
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
  workspace.selectExportPath = async (format, name) => '/tmp/' + name;
  workspace.exportMarkdown = async (request) => {
    record.sent.push({ at: performance.now(), format: request.format, size: JSON.stringify(request).length });
    return { filePath: request.filePath, format: request.format };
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
  return { ms: sent.at - record.pressed, size: sent.size, media: counts.length, mostFetchesOfOne: Math.max(0, ...counts), mostInFlight: record.mostInFlight };`;

const env = freshEnvironment('export-menu-bench');
const workspace = join(env.HOME, 'Notes');
writeWorkspace(workspace);
const app = await startApp({ env });
try {
  await app.waitUntilShown();
  await app.addWorkspaceFolder(workspace);
  await waitFor(() => app.execute("return document.querySelector('[data-file-path]') !== null;"), { what: 'the report open', timeoutMs: 60_000 });
  await app.execute("localStorage.setItem('mendrel-export-dependency-notice-acknowledged', 'true'); return null;");
  await app.execute(RECORDER);
  console.log(`${bytes / 1000} KB document, ${IMAGES} images, ${DIAGRAMS} diagrams; load average ${loadavg()[0].toFixed(1)}`);
  for (const format of formats) {
    const label = MENU_LABELS[format];
    const times = [];
    let last = null;
    for (let run = 0; run < runs; run += 1) {
      await app.execute(PRESS, [label]);
      last = await waitFor(() => app.execute(RESULT), { what: `the ${format} request`, timeoutMs: 3_600_000, intervalMs: 20 });
      times.push(last.ms);
      await waitFor(() => app.execute("return document.querySelector('button[data-menu-trigger=\"export\"]:not([disabled])') !== null;"), {
        what: 'the export to end',
      });
    }
    times.sort((a, b) => a - b);
    console.log(
      `${format.padEnd(5)} menu press to request: best ${Math.round(times[0])} ms, median ${Math.round(times[times.length >> 1])} ms; ` +
        `request ${(last.size / 1e6).toFixed(1)} MB; ${last.media} media fetched, at most ${last.mostFetchesOfOne} time(s) each, up to ${last.mostInFlight} at once`,
    );
  }
} finally {
  await app.stop();
}
