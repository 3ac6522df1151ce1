// The export menu in the real app: a document with an image, a diagram and task items
// exported to HTML, PDF, Word and PNG through the header's menu, the native save
// dialog answered on the real keyboard; the first-export notice, the title-bar
// status, and the pandoc notice when pandoc cannot be found.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp, waitFor } from './harness.mjs';

const PIXEL =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

const DOCUMENT = [
  '# Quarterly report',
  '',
  'Figures to read.',
  '',
  '![chart.png](./report.assets/chart.png)',
  '',
  '- [x] Done task',
  '- [ ] Open task',
  '',
  '```mermaid',
  'graph TD',
  '  Start --> Finish',
  '```',
  '',
].join('\n');

const text = (program, ...args) => execFileSync(program, args, { encoding: 'utf8', timeout: 60_000 });

function prepare(name, extra = {}) {
  const env = freshEnvironment(name);
  const workspace = join(env.HOME, 'Notes');
  const out = join(env.HOME, 'Exports');
  // Short: chromium keeps its singleton socket below TMPDIR, and a socket's path holds at most 107 bytes.
  const tmp = mkdtempSync(join(tmpdir(), 'mendrel-export-e2e-'));
  for (const folder of [join(workspace, 'report.assets'), out]) mkdirSync(folder, { recursive: true });
  writeFileSync(join(workspace, 'report.md'), DOCUMENT);
  writeFileSync(join(workspace, 'report.assets', 'chart.png'), Buffer.from(PIXEL, 'base64'));
  return { env: { ...env, TMPDIR: tmp, ...extra }, workspace, out, tmp };
}

async function openDocument(app, workspace) {
  await app.addWorkspaceFolder(workspace);
  await waitFor(() => app.execute("return document.querySelector('.mendrel-prosemirror h1')?.textContent === 'Quarterly report';"), {
    what: 'the report in the rendered editor',
  });
}

// Opens the export menu and presses `label` with the real pointer.
// Starts the app on the first document of the prepared workspace; `noticeSeen` marks the
// first export's notice as read, so the steps see only what their export shows.
async function startOnDocument(paths, { noticeSeen = false } = {}) {
  const app = await startApp({ env: paths.env });
  await app.waitUntilShown();
  await openDocument(app, paths.workspace);
  if (noticeSeen) await app.execute("localStorage.setItem('mendrel-export-dependency-notice-acknowledged', 'true'); return null;");
  return app;
}

async function chooseExport(app, label) {
  // Notices stand over the header's right end.
  await app.execute("for (const button of document.querySelectorAll('.toast-close')) button.click(); return null;");
  await waitFor(() => app.execute("return document.querySelector('.toast') === null;"), { what: 'the notices to close' });
  await app.pointerClick(await app.screenPoint('button[data-menu-trigger="export"]:not([disabled])'));
  await waitFor(
    () =>
      app.execute(
        `const item = [...document.querySelectorAll('.editor-export-menu .editor-menu-item')].find((node) => node.textContent.trim() === arguments[0]);
         item?.setAttribute('data-e2e-export', arguments[0]);
         return item !== undefined;`,
        [label],
      ),
    { what: `the menu item ${label}` },
  );
  await app.pointerClick(await app.screenPoint(`[data-e2e-export="${label}"]`));
}

const toastTitles = (app) => app.execute("return [...document.querySelectorAll('.toast-title')].map((node) => node.textContent);");

async function pressToastAction(app, label) {
  await waitFor(
    () =>
      app.execute(
        `const button = [...document.querySelectorAll('.toast-action')].find((node) => node.textContent === arguments[0]);
         button?.setAttribute('data-e2e-action', '');
         return button !== undefined;`,
        [label],
      ),
    { what: `the notice button ${label}` },
  );
  await app.pointerClick(await app.screenPoint('[data-e2e-action]'));
}

const pill = (app) =>
  app.execute(
    "const node = document.querySelector('.titlebar-export-status'); return node && { classes: node.className, text: node.textContent, title: node.title };",
  );

const failureNotice = (app) =>
  app.execute(
    "const toast = [...document.querySelectorAll('.toast')].find((node) => node.querySelector('.toast-title')?.textContent === 'Export Failed'); return toast ? toast.querySelector('.toast-desc').textContent : null;",
  );

// Exports through the menu, answers the save dialog, and waits for the written file;
// a failure notice ends the wait with its text.
async function exportThroughMenu(app, label, target) {
  await chooseExport(app, label);
  await app.answerFileDialog('Export Markdown', target);
  const outcome = await waitFor(
    async () => {
      const failure = await failureNotice(app);
      if (failure !== null) return { failure };
      return (await pill(app))?.classes.includes('is-success') && existsSync(target) && { failure: null };
    },
    // The window waits for pandoc or the browser; a loaded machine makes them slow.
    { what: `${label} written to ${target}`, timeoutMs: 180_000 },
  );
  assert.equal(outcome.failure, null, `${label} export failed`);
}

describe('export menu', () => {
  let app;
  let paths;
  before(async () => {
    paths = prepare('export-menu');
    app = await startOnDocument(paths);
  });
  after(async () => {
    await app?.stop();
    rmSync(paths.tmp, { recursive: true, force: true });
  });

  test('the first export shows only its notice; continuing writes a standalone HTML file', async () => {
    const target = join(paths.out, 'report.html');
    await chooseExport(app, 'HTML');
    await waitFor(async () => (await toastTitles(app)).includes('About Exporting'), { what: 'the first-export notice' });
    assert.deepEqual(readdirSync(paths.out), []);
    assert.equal(await pill(app), null);
    await app.screenshot('export-menu-first-notice');
    // In English, as the interface is.
    await pressToastAction(app, 'Continue Export');
    await app.answerFileDialog('Export Markdown', target);
    await waitFor(async () => (await pill(app))?.classes.includes('is-success'), { what: 'the finished pill' });
    const html = readFileSync(target, 'utf8');
    assert.match(html, /^<!doctype html>\n<html data-theme="light">/);
    assert.match(html, /<title>report<\/title>/);
    assert.ok(html.includes(`src="data:image/png;base64,${PIXEL}"`), 'the image is inlined');
    assert.match(html, /data-checked="true"[^>]*><label[^>]*><input [^>]*\bchecked\b/, 'the done task is checked');
    assert.doesNotMatch(html, /data-checked="false"[^>]*><label[^>]*><input [^>]*\bchecked\b/, 'the open task is not');
    assert.match(html, /<svg[^>]*>[\s\S]*Finish/, 'the diagram is drawn');
    const body = html.slice(html.indexOf('<div class="ProseMirror markdown-export-content">'));
    assert.doesNotMatch(body, /<script|contenteditable|mendrel-mermaid-header|mendrel-mermaid-editor|ProseMirror-separator/i);
    const shown = await pill(app);
    assert.deepEqual(shown, { classes: 'titlebar-export-status is-success', text: 'Export finished, click to open', title: target });
    assert.ok((await toastTitles(app)).includes('Export Complete'));
    await app.screenshot('export-menu-html-done');
  });

  test('Word through pandoc with the diagram as an image, PNG at twice the width', async () => {
    const docx = join(paths.out, 'report.docx');
    await exportThroughMenu(app, 'Word (.docx)', docx);
    const media = text('unzip', '-l', docx).match(/word\/media\/\S+/g) ?? [];
    assert.equal(media.length, 2, `the image and the diagram: ${media}`);
    const words = text('pandoc', docx, '--to', 'plain');
    assert.match(words, /☑ ~~Done task~~/, 'the checked item struck through');
    assert.match(words, /☐ Open task/);

    const png = join(paths.out, 'report.png');
    await exportThroughMenu(app, 'Image', png);
    const bytes = readFileSync(png);
    assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
    assert.equal(bytes.readUInt32BE(16), 860 * 2, 'the picture is 860 CSS pixels wide at ratio 2');
    assert.deepEqual(readdirSync(paths.tmp), [], 'no working file is left');
    await app.screenshot('export-menu-png-done');
  });

  test('EPUB from the page HTML and LaTeX through pandoc', async () => {
    const epub = join(paths.out, 'report.epub');
    await exportThroughMenu(app, 'EPUB', epub);
    const book = text('pandoc', epub, '--to', 'plain');
    for (const words of ['Quarterly report', 'Figures to read.', 'Done task']) assert.ok(book.includes(words), words);

    const latex = join(paths.out, 'report.tex');
    await exportThroughMenu(app, 'LaTeX', latex);
    const source = readFileSync(latex, 'utf8');
    assert.match(source, /\\section\{Quarterly report/);
    assert.match(source, /\\includegraphics/);
  });

  test('PDF printed by Debian chromium', async () => {
    const pdf = join(paths.out, 'report.pdf');
    await exportThroughMenu(app, 'PDF', pdf);
    const printed = text('pdftotext', pdf, '-');
    for (const words of ['Quarterly report', 'Figures to read.', 'Done task', 'Open task']) assert.ok(printed.includes(words), words);
  });
});

describe('export menu without pandoc', () => {
  let app;
  let paths;
  before(async () => {
    // A PATH that holds only the driver: the bare name "pandoc" finds nothing.
    const probe = freshEnvironment('export-menu-no-pandoc');
    const bin = join(probe.HOME, 'bin');
    mkdirSync(bin, { recursive: true });
    symlinkSync('/usr/bin/WebKitWebDriver', join(bin, 'WebKitWebDriver'));
    paths = prepare('export-menu-no-pandoc', { PATH: bin });
    app = await startOnDocument(paths, { noticeSeen: true });
  });
  after(async () => {
    await app?.stop();
    rmSync(paths.tmp, { recursive: true, force: true });
  });

  test('Word shows the pandoc notice and opens no dialog', async () => {
    await chooseExport(app, 'Word (.docx)');
    await waitFor(async () => (await toastTitles(app)).includes('Pandoc Required'), { what: 'the pandoc notice' });
    const description = await app.execute(
      "return [...document.querySelectorAll('.toast')].find((node) => node.textContent.includes('Pandoc Required')).querySelector('.toast-desc').textContent;",
    );
    assert.match(description, /^Word \(\.docx\) export uses the Pandoc installed on your computer\./);
    assert.ok(description.includes('Pandoc is required for this export format. Install Pandoc from https://pandoc.org/installing.html'));
    assert.equal(await pill(app), null);
    await app.screenshot('export-menu-pandoc-notice');
  });
});

describe('export of a document whose HTML would run script', () => {
  const turnOffAutoSave = `window.__MENDREL_IPC__.invoke('settings_set_auto_save',{enabled:false})`;
  let app;
  let paths;
  before(async () => {
    paths = prepare('export-menu-script');
    const hostile = `A <mark><img src="nope.png" onerror="${turnOffAutoSave}">hi</mark>, <details><summary>S<img src="x.png" onerror="${turnOffAutoSave}"></summary>body</details>`;
    writeFileSync(join(paths.workspace, 'report.md'), `${DOCUMENT}\n${hostile}\n\n<video src="v.mp4" title="t"><img src="y.png" onerror="${turnOffAutoSave}"></video>\n`);
    app = await startOnDocument(paths, { noticeSeen: true });
  });
  after(async () => {
    await app?.stop();
    rmSync(paths.tmp, { recursive: true, force: true });
  });

  test('Word and LaTeX exports run none of it', async () => {
    assert.deepEqual(await app.invoke('settings_get_auto_save'), { ok: true, value: true });
    await exportThroughMenu(app, 'Word (.docx)', join(paths.out, 'report.docx'));
    await exportThroughMenu(app, 'LaTeX', join(paths.out, 'report.tex'));
    assert.match(readFileSync(join(paths.out, 'report.tex'), 'utf8'), /hi/);
    // An image's error handler runs once its load has failed.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.deepEqual(await app.invoke('settings_get_auto_save'), { ok: true, value: true });
  });
});
