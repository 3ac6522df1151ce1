// The export menu in the real app: a document with an image, a diagram and task items
// exported to HTML, PDF, Word and PNG through the header's menu, the native save
// dialog answered on the real keyboard; the first-export notice, the title-bar
// status, and the pandoc notice when pandoc cannot be found.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createInflate, deflateSync } from 'node:zlib';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp, waitFor } from './harness.mjs';
import { pngPixels } from './png-pixels.mjs';
import { typeKeys } from './rendered-document.mjs';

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

function prepare(name, extra = {}, document = DOCUMENT) {
  const env = freshEnvironment(name);
  const workspace = join(env.HOME, 'Notes');
  const out = join(env.HOME, 'Exports');
  // Short: chromium keeps its singleton socket below TMPDIR, and a socket's path holds at most 107 bytes.
  const tmp = mkdtempSync(join(tmpdir(), 'mendrel-export-e2e-'));
  for (const folder of [join(workspace, 'report.assets'), out]) mkdirSync(folder, { recursive: true });
  writeFileSync(join(workspace, 'report.md'), document);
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

// A PNG of one colour, so an exported picture can be looked for by its pixels.
function solidPng(width, height, [red, green, blue]) {
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [red, green, blue]).flat())]);
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(Array.from({ length: height }, () => row)))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit += 1) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// The FNV-1a hash of a text's UTF-16 code units, as the provenance store keys a text.
function provenanceHash(text) {
  let hash = 0x811c9dc5;
  for (let index = 0; index < text.length; index += 1) hash = Math.imul(hash ^ text.charCodeAt(index), 0x01000193) >>> 0;
  return hash.toString(16).padStart(8, '0');
}

const AI_PARAGRAPH = 'Paragraph the assistant wrote.';
const LOOK_DOCUMENT = [
  '# Quarterly report',
  '',
  '- [x] Done task',
  '- [ ] Open task',
  '',
  '| Region | Sales |',
  '| --- | --- |',
  '| North | 10 |',
  '| South | 20 |',
  '',
  '![](./report.assets/wide.png)',
  '',
  '![](./report.assets/red.png)',
  '',
  'Inline math $x^2 + y^2$ here.',
  '',
  'A claim with a note.[^1]',
  '',
  '```js',
  'const answer = 42;',
  '```',
  '',
  AI_PARAGRAPH,
  '',
  '[^1]: The footnote text.',
  '',
].join('\n');

// The share of a rectangle's pixels (CSS pixels of the surface, the picture at ratio 2) that `match`.
function share(picture, { x, y, width, height }, match) {
  let hits = 0;
  let all = 0;
  for (let row = Math.ceil(y * 2); row < Math.floor((y + height) * 2); row += 1) {
    for (let column = Math.ceil(x * 2); column < Math.floor((x + width) * 2); column += 1) {
      all += 1;
      if (match(picture.at(column, row))) hits += 1;
    }
  }
  return all === 0 ? 0 : hits / all;
}

const isInk = ([red, green, blue]) => red + green + blue < 600;
const isRed = ([red, green, blue]) => red > 180 && green < 80 && blue < 80;

// While a picture is taken, the page keeps the last geometry of its capture surface.
const WATCH_CAPTURE = `
  new MutationObserver((changes) => {
    for (const change of changes) for (const node of change.addedNodes) {
      if (!node.classList?.contains('markdown-export-capture')) continue;
      const watch = () => {
        if (!node.isConnected) return;
        const body = node.querySelector('.markdown-export-capture-body');
        const origin = body.getBoundingClientRect();
        const rect = (element) => {
          if (!element) return null;
          const box = element.getBoundingClientRect();
          return { x: box.left - origin.left, y: box.top - origin.top, width: box.width, height: box.height };
        };
        const images = [...body.querySelectorAll('img')];
        window.__e2eCapture = {
          text: body.textContent,
          width: origin.width,
          height: body.scrollHeight,
          title: rect(body.querySelector('h1')),
          labels: [...body.querySelectorAll('.mendrel-code-language')].map(rect),
          codeBlocks: [...body.querySelectorAll('pre')].map(rect),
          aiParagraph: rect(body.querySelector('.mendrel-ai-generated-block p')),
          smallImage: rect(images.find((image) => image.naturalWidth === 40)),
          footnote: rect(body.querySelector('.footnotes li')),
        };
        requestAnimationFrame(watch);
      };
      watch();
    }
  }).observe(document.body, { childList: true });
  return null;`;

// The exported page laid out in the app's web view (a frame of its own), measured there.
const MEASURE_EXPORT = `
  const done = arguments[arguments.length - 1];
  const frame = document.createElement('iframe');
  frame.style.cssText = 'position: fixed; left: 0; top: 0; width: 1000px; height: 800px; visibility: hidden';
  frame.srcdoc = arguments[0];
  frame.onload = () => {
    const page = frame.contentDocument;
    const box = (element) => element.getBoundingClientRect();
    const tasks = [...page.querySelectorAll('li[data-type="taskItem"]')].map((item) => {
      const check = box(item.querySelector('input'));
      const words = box(item.querySelector('p'));
      return { checked: item.querySelector('input').checked, inline: check.right <= words.left && check.bottom > words.top && check.top < words.bottom };
    });
    const cell = page.querySelector('td');
    const style = frame.contentWindow.getComputedStyle(cell);
    const content = box(page.querySelector('.markdown-export-content'));
    const images = [...page.querySelectorAll('img')].map((image) => ({ width: box(image).width, within: box(image).right <= content.right + 0.5 }));
    const result = {
      tasks,
      cellBorder: style.borderTopStyle + ' ' + style.borderTopWidth,
      rowHeight: box(page.querySelector('tr')).height,
      lineHeight: box(cell.querySelector('p')).height,
      images,
      pageWidth: page.documentElement.scrollWidth,
    };
    frame.remove();
    done(result);
  };
  document.body.append(frame);`;

describe('an export that looks like the editor', () => {
  let app;
  let paths;
  before(async () => {
    paths = prepare('export-look', {}, LOOK_DOCUMENT);
    writeFileSync(join(paths.workspace, 'report.assets', 'wide.png'), solidPng(1800, 60, [30, 60, 220]));
    writeFileSync(join(paths.workspace, 'report.assets', 'red.png'), solidPng(40, 40, [220, 30, 30]));
    app = await startOnDocument(paths, { noticeSeen: true });
    // The paragraph was inserted from the agent palette in an earlier session: its marks are stored.
    const folder = (await app.bridge('workspace.get')).value.folders[0].id;
    const start = LOOK_DOCUMENT.indexOf(AI_PARAGRAPH);
    const range = {
      createdAt: 1,
      end: start + AI_PARAGRAPH.length,
      id: 'range-ai-1',
      provenanceId: 'ai-1',
      rawMarkdown: AI_PARAGRAPH,
      rawMarkdownHash: provenanceHash(AI_PARAGRAPH),
      sourceMessageId: 'message-1',
      start,
    };
    const snapshotJson = JSON.stringify({ markSnapshot: null, markdownHash: provenanceHash(LOOK_DOCUMENT), ranges: [range], snapshot: null, version: 2 });
    const saved = await app.bridge('workspace.saveProvenance', {
      documentKey: `filesystem:${folder}:report.md`,
      documentPath: join(paths.workspace, 'report.md'),
      markdownHash: provenanceHash(LOOK_DOCUMENT),
      snapshotJson,
      workspaceFolderId: folder,
      workspaceType: 'filesystem',
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    await app.reload();
    await waitFor(() => app.execute("return document.querySelector('.mendrel-ai-generated-block')?.textContent.includes('assistant') ?? false;"), {
      what: 'the AI-inserted paragraph marked',
    });
  });
  after(async () => {
    await app?.stop();
    rmSync(paths.tmp, { recursive: true, force: true });
  });

  test('HTML: tasks checked and inline, bordered tables, images within the page, no editor internals', async () => {
    const target = join(paths.out, 'look.html');
    await exportThroughMenu(app, 'HTML', target);
    const html = readFileSync(target, 'utf8');
    const body = html.slice(html.indexOf('<div class="ProseMirror markdown-export-content">'));
    assert.doesNotMatch(body, /mendrel-math-input|mendrel-html-block-textarea|<textarea|\shidden[\s>=]|data-placeholder/, 'no editor internals');
    for (const words of [AI_PARAGRAPH, 'The footnote text.', 'answer']) assert.ok(body.includes(words), words);
    assert.doesNotMatch(body, /\[\^1\]/, 'the footnote reference is a link');
    assert.match(body, /<a [^>]*href="#mendrel-fn-1"[^>]*>1<\/a>/);

    const laidOut = await app.request('POST', '/execute/async', { script: MEASURE_EXPORT, args: [html] });
    assert.deepEqual(laidOut.tasks, [
      { checked: true, inline: true },
      { checked: false, inline: true },
    ]);
    assert.match(laidOut.cellBorder, /^solid [1-9]/, 'table cells have borders');
    assert.ok(laidOut.rowHeight < laidOut.lineHeight * 2.5, `rows as tall as their text: ${laidOut.rowHeight} for a line of ${laidOut.lineHeight}`);
    assert.equal(laidOut.images.length, 2);
    assert.ok(laidOut.images.every((image) => image.width > 0 && image.within), JSON.stringify(laidOut.images));
    assert.ok(laidOut.pageWidth <= 1000, `no sideways scrolling: ${laidOut.pageWidth}`);
  });

  test('PNG: the local image, the AI paragraph and the footnote drawn; code labels inside their blocks', async () => {
    await app.execute(WATCH_CAPTURE);
    const target = join(paths.out, 'look.png');
    await exportThroughMenu(app, 'Image', target);
    const capture = await app.execute('return window.__e2eCapture;');
    const picture = pngPixels(readFileSync(target));
    assert.equal(picture.width, 860 * 2, 'the wide image keeps the page at its width');
    assert.equal(capture.width, 860);
    assert.equal(picture.height, capture.height * 2, 'the whole surface at ratio 2');
    assert.ok(!capture.text.includes('[^1]'), 'the footnote reference is a number');
    assert.ok(share(picture, capture.smallImage, isRed) > 0.9, 'the local image is drawn');
    assert.ok(share(picture, capture.aiParagraph, isInk) > 0.02, 'the AI-inserted paragraph is drawn');
    assert.ok(share(picture, capture.footnote, isInk) > 0.02, 'the footnote is drawn');
    assert.equal(capture.labels.length, 1);
    const [label] = capture.labels;
    const [code] = capture.codeBlocks;
    assert.ok(label.y >= code.y && label.y + label.height <= code.y + code.height, `the label inside its block: ${JSON.stringify(capture)}`);
    assert.ok(label.y >= capture.title.y + capture.title.height, 'the label below the title');
  });
  test('typed into the AI paragraph and exported at once: the export has the new text with its marks', async () => {
    await app.pointerClick(await app.screenPoint('.mendrel-ai-generated-block .mendrel-ai-generated-text', { x: 0.5, y: 0.5 }));
    await typeKeys('Zq', 20);
    const target = join(paths.out, 'typed.html');
    await exportThroughMenu(app, 'HTML', target);
    const html = readFileSync(target, 'utf8');
    const block = /<section class="mendrel-ai-generated-block"[^>]*>([\s\S]*?)<\/section>/.exec(html)?.[1] ?? '';
    assert.match(block, /<span class="mendrel-ai-edited-text"[^>]*>Zq<\/span>/, `the typed letters marked AI-edited: ${block}`);
    assert.equal(block.replace(/<[^>]+>/g, '').replace('Zq', ''), AI_PARAGRAPH);

    // The Markdown an export reads is the editor's, taken with its provenance onto the tab.
    await typeKeys('Wx', 20);
    const docx = join(paths.out, 'typed.docx');
    await exportThroughMenu(app, 'Word (.docx)', docx);
    const words = text('pandoc', docx, '--to', 'plain', '--wrap=none');
    assert.match(words, /Paragraph.*ZqWx.*wrote\./, words);
    await app.keys('ctrl+s');
    const file = join(paths.workspace, 'report.md');
    await waitFor(() => readFileSync(file, 'utf8').includes('ZqWx'), { what: 'the edit saved' });
    const folder = (await app.bridge('workspace.get')).value.folders[0].id;
    const stored = await waitFor(async () => {
      const read = await app.bridge('workspace.readProvenance', `filesystem:${folder}:report.md`);
      return read.ok && read.value?.markdownHash === provenanceHash(readFileSync(file, 'utf8')) && JSON.parse(read.value.snapshotJson);
    }, { what: 'the snapshot of the saved text' });
    const [range] = stored.ranges;
    assert.equal(range.rawMarkdown.replace('ZqWx', ''), AI_PARAGRAPH);
    assert.deepEqual(range.editedRanges.map(({ from, to }) => range.rawMarkdown.slice(from, to)), ['ZqWx']);
  });
});

// The last `count` rows of an 8-bit RGB or RGBA PNG whose rows are unfiltered, as RGBA, read as
// a stream: the whole picture of a long document would take gigabytes here.
async function lastRows(bytes, count) {
  const width = bytes.readUInt32BE(16);
  const height = bytes.readUInt32BE(20);
  const channels = bytes[25] === 6 ? 4 : 3;
  const stride = width * channels + 1;
  const inflate = createInflate();
  const kept = [];
  let keptBytes = 0;
  const collected = (async () => {
    for await (const part of inflate) {
      kept.push(part);
      keptBytes += part.length;
      while (keptBytes - kept[0].length >= count * stride) keptBytes -= kept.shift().length;
    }
  })();
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('latin1', at + 4, at + 8) === 'IDAT') inflate.write(bytes.subarray(at + 8, at + 8 + length));
    at += length + 12;
  }
  inflate.end();
  await collected;
  const tail = Buffer.concat(kept).subarray(-count * stride);
  const rows = Array.from({ length: count }, (_, row) => tail.subarray(row * stride, (row + 1) * stride));
  assert.ok(rows.every((row) => row[0] === 0), 'unfiltered rows');
  const at = (x, y) => [...rows[y].subarray(1 + x * channels, 1 + x * channels + 3)];
  return { width, height, at };
}

// Taller than the largest canvas the web view draws (16384 x 16384 pixels): the picture is drawn
// and compressed a band of rows at a time, so it is whole down to its last rows.
describe('a picture taller than the largest canvas', () => {
  let app;
  let paths;
  before(async () => {
    const lines = Array.from({ length: 3200 }, (_, index) => [`Line ${index + 1} of a long report.`, '']).flat();
    paths = prepare('export-tall', {}, ['# Quarterly report', '', ...lines, '![](./report.assets/red.png)', ''].join('\n'));
    writeFileSync(join(paths.workspace, 'report.assets', 'red.png'), solidPng(40, 40, [220, 30, 30]));
    app = await startOnDocument(paths, { noticeSeen: true });
  });
  after(async () => {
    await app?.stop();
    rmSync(paths.tmp, { recursive: true, force: true });
  });

  test('PNG: the whole document, down to the image at its end', async () => {
    const target = join(paths.out, 'tall.png');
    await exportThroughMenu(app, 'Image', target);
    const bottom = 600;
    const picture = await lastRows(readFileSync(target), bottom);
    assert.ok(picture.width * picture.height > 16384 * 16384, `${picture.width} x ${picture.height} pixels`);
    let red = 0;
    for (let y = 0; y < bottom; y += 1) for (let x = 0; x < picture.width; x += 1) if (isRed(picture.at(x, y))) red += 1;
    assert.ok(red > 0.9 * 80 * 80, `the image at the end drawn: ${red} red pixels`);
  });
});
