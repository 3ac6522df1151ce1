// Every export format from the real page through the bridge, with Debian's pandoc,
// weasyprint and chromium; every refusal with its text; no working file left behind.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, RAW_CALL, startApp } from './harness.mjs';

const PIXEL =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

function text(program, ...args) {
  return execFileSync(program, args, { encoding: 'utf8', timeout: 60_000 });
}

// What the session's Secret Service holds for an application, as gdbus prints it.
function keyringItemsOf(application) {
  return text('gdbus', 'call', '--session', '--dest', 'org.freedesktop.secrets',
    '--object-path', '/org/freedesktop/secrets',
    '--method', 'org.freedesktop.Secret.Service.SearchItems', `{'application': '${application}'}`).trim();
}

function prepare(name, extra = {}) {
  const probe = freshEnvironment(name);
  const tmp = join(probe.HOME, 'tmp');
  const workspace = join(probe.HOME, 'Notes');
  const out = join(probe.HOME, 'Exports');
  for (const folder of [tmp, join(workspace, 'doc.assets'), out]) mkdirSync(folder, { recursive: true });
  writeFileSync(join(workspace, 'doc.md'), '# Report\n');
  writeFileSync(join(workspace, 'doc.assets', 'photo.png'), Buffer.from(PIXEL, 'base64'));
  return { env: { ...probe, TMPDIR: tmp, ...extra }, tmp, workspace, out };
}

describe('export from the page', () => {
  let app;
  let paths;
  before(async () => {
    paths = prepare('export');
    app = await startApp({ env: paths.env });
    await app.waitUntilShown();
    await app.addWorkspaceFolder(paths.workspace);
  });
  after(() => app?.stop());

  const exportAs = (request) =>
    app.bridge('workspace.exportMarkdown', { markdown: '# Report\n\nExported text.\n', ...request });

  test('pandoc is found and named', async () => {
    const status = await app.bridge('workspace.checkPandoc');
    assert.equal(status.ok, true);
    assert.equal(status.value.available, true);
    assert.match(status.value.version, /^pandoc /);
    assert.equal(status.value.path, 'pandoc');
  });

  test('every format writes its file', async () => {
    const documentPath = join(paths.workspace, 'doc.md');
    const html = '<html><head><style>:root{--ink:#123}p{color:var(--ink)}</style></head>' +
      '<body><h1>Report</h1><p>Exported text.</p></body></html>';
    const cases = [
      ['html', 'doc.html', { html }],
      ['image', 'doc.png', { imageDataUrl: `data:image/png;base64,${PIXEL}` }],
      ['docx', 'doc.docx', {
        documentPath,
        markdown: '# Report\n\n![photo](./doc.assets/photo.png)\n\n![](diagrams/d.png)\n\nExported text.\n',
        generatedAssets: [{ dataUrl: `data:image/png;base64,${PIXEL}`, relativePath: 'diagrams/d.png' }],
      }],
      ['latex', 'doc.tex', { documentPath }],
      ['epub', 'from-markdown.epub', { title: 'Report' }],
      ['epub', 'from-html.epub', { title: 'Report', html }],
      ['pdf', 'engine.pdf', {}],
      ['pdf', 'browser.pdf', { html }],
    ];
    for (const [format, name, extra] of cases) {
      const filePath = join(paths.out, name);
      const answer = await exportAs({ format, filePath, ...extra });
      assert.deepEqual(answer, { ok: true, value: { filePath, format } }, `${format} ${name}`);
      assert.ok(readFileSync(filePath).length > 0, name);
    }
    assert.equal(readFileSync(join(paths.out, 'doc.html'), 'utf8'), html);
    assert.deepEqual(readFileSync(join(paths.out, 'doc.png')), Buffer.from(PIXEL, 'base64'));
    // The document's own image and the generated one both reach the Word file.
    const media = text('unzip', '-l', join(paths.out, 'doc.docx')).match(/word\/media\//g) ?? [];
    assert.equal(media.length, 2);
    assert.match(text('pandoc', join(paths.out, 'doc.docx'), '--to', 'plain'), /Exported text\./);
    assert.match(readFileSync(join(paths.out, 'doc.tex'), 'utf8'), /\\section\{Report\}/);
    assert.match(text('unzip', '-p', join(paths.out, 'from-html.epub'), 'EPUB/styles/stylesheet1.css'),
      /p\{color:#123\}/);
    assert.match(text('pdftotext', join(paths.out, 'engine.pdf'), '-'), /Exported text\./);
    const printed = text('pdftotext', join(paths.out, 'browser.pdf'), '-');
    assert.match(printed, /Exported text\./);
    assert.doesNotMatch(printed, /file:\/\//, 'no header or footer with the working file');
    // The browser's throwaway profile leaves the user's keyring alone.
    assert.equal(keyringItemsOf('chromium'), '(@ao [], @ao [])');
    assert.deepEqual(readdirSync(paths.tmp), []);
  });

  test('every refusal gives its text and leaves nothing behind', async () => {
    const outside = join(paths.env.HOME, 'outside.md');
    writeFileSync(outside, '# Outside\n');
    const target = join(paths.out, 'refused.docx');
    const cases = [
      [{ format: 'PDF', filePath: target }, 'Unsupported export format.'],
      [{ format: 'docx', filePath: 'refused.docx' }, 'Export folder does not exist.'],
      [{ format: 'docx', filePath: paths.out }, 'Export path must be a file.'],
      [{ format: 'docx', filePath: target, documentPath: outside }, 'Export document is outside the current workspace.'],
      [{ format: 'docx', filePath: target, generatedAssets: [{ dataUrl: `data:image/png;base64,${PIXEL}`, relativePath: '../a.png' }] },
        'Invalid export asset path.'],
      [{ format: 'docx', filePath: target, generatedAssets: [{ dataUrl: `data:image/png;base64,${PIXEL}`, relativePath: '.' }] },
        'Invalid export asset path.'],
      [{ format: 'docx', filePath: target, documentPath: 'mendrel-db://entry/missing' }, 'Database entry not found.'],
      [{ format: 'image', filePath: join(paths.out, 'x.png'), imageDataUrl: 'data:image/png;base64,iVBO\nRw0K' },
        'Invalid symbol 10, offset 4.'],
      [{ format: 'html', filePath: join(paths.out, 'x.html') }, 'HTML export content is required.'],
    ];
    for (const [request, error] of cases) {
      assert.deepEqual(await exportAs(request), { ok: false, error }, JSON.stringify(request));
    }
    const missingKey = await app.invoke('workspace_export_markdown', { request: { format: 'docx', markdown: '' } });
    assert.equal(missingKey.ok, false);
    assert.match(missingKey.error, /missing field `filePath`/);
    // A key given twice fails before anything runs, whichever of the two would win.
    const twice = (first, second) =>
      `{"command":"workspace_export_markdown","args":{"request":{"format":"html","filePath":${JSON.stringify(first)},` +
      `"filePath":${JSON.stringify(second)},"markdown":"","html":"<p>x</p>"}}}`;
    const repeated = await app.request('POST', '/execute/async', {
      script: RAW_CALL, args: [twice(join(paths.out, 'first.html'), join(paths.out, 'second.html'))],
    });
    assert.equal(repeated.ok, false);
    assert.match(repeated.error, /duplicate field `filePath`/);
    assert.equal(existsSync(join(paths.out, 'first.html')) || existsSync(join(paths.out, 'second.html')), false);
    assert.equal(existsSync(target), false);
    assert.deepEqual(readdirSync(paths.tmp), []);
    await app.screenshot('export-after-refusals');
  });
});

describe('export with a browser that prints nothing', () => {
  let app;
  let paths;
  before(async () => {
    const probe = freshEnvironment('export-silent-browser');
    const browser = join(probe.HOME, 'silent-browser');
    writeFileSync(browser, '#!/bin/sh\nexit 0\n');
    chmodSync(browser, 0o755);
    paths = prepare('export-silent-browser', { MENDREL_PDF_BROWSER_PATH: browser });
    app = await startApp({ env: paths.env });
    await app.waitUntilShown();
  });
  after(() => app?.stop());

  test('an older PDF at the target never passes for this export', async () => {
    const filePath = join(paths.out, 'old.pdf');
    writeFileSync(filePath, '%PDF-1.4 from an earlier export');
    const answer = await app.bridge('workspace.exportMarkdown', {
      format: 'pdf', filePath, markdown: '', html: '<p>New</p>',
    });
    assert.deepEqual(answer, { ok: false, error: 'PDF export failed. Command exited with status exit code: 0.' });
    assert.equal(readFileSync(filePath, 'utf8'), '%PDF-1.4 from an earlier export');
    assert.deepEqual(readdirSync(paths.tmp), []);
  });
});
