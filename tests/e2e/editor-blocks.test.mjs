// Blocks of the rendered editor in the real app, by real pointer and keyboard: the table controls
// grow, align and resize a table; a task checkbox is checked; a summary opens and closes its
// details; Enter splits a heading; typed callouts and footnotes become what they stand for. Each
// change is checked in the saved file.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { waitFor, x11 } from './harness.mjs';
import { count, editorText, isDirty, openRenderedDocument, saveAndRead, typeKeys } from './rendered-document.mjs';

const DOCUMENT = [
  '# Blocks',
  '',
  '- [ ] first task',
  '- [ ] second task',
  '',
  '<details><summary>More</summary>',
  '',
  'Hidden text',
  '',
  '</details>',
  '',
  '| name | size |',
  '| ---- | ---- |',
  '| one  | 1    |',
  '',
  'Last line',
  '',
].join('\n');

// The saved table's lines, from its header line to its last row.
const tableLines = (text) => text.split('\n').filter((line) => line.startsWith('|'));

describe('rendered editor blocks', () => {
  let app;
  let file;

  before(async () => {
    ({ app, file } = await openRenderedDocument('editor-blocks', 'blocks.md', DOCUMENT, 'Last line'));
  });

  after(async () => {
    await app?.stop();
  });

  test('the table controls insert a column, align it and resize the table', async () => {
    const controls = '.table-block-controls:not([hidden])';
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror td:nth-child(2)', { x: 0.5, y: 0.5 }));
    await waitFor(async () => (await count(app, controls)) === 1, { what: 'the table controls beside the table' });
    await app.screenshot('editor-blocks-table-controls');

    await app.pointerClick(await app.screenPoint(`${controls} button[title="Table Options"]`));
    await waitFor(async () => (await count(app, '.table-options-menu:not([hidden]) .table-options-item')) === 8, { what: 'the options menu' });
    assert.equal(await count(app, '.table-options-item:disabled'), 0, 'a body cell can have a row above it');
    await app.screenshot('editor-blocks-table-options');
    await app.pointerClick(await app.screenPoint('.table-options-item:nth-child(2)'));
    await waitFor(async () => (await count(app, '.mendrel-prosemirror tr:first-child th')) === 3, { what: 'a third column' });
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror tr:nth-child(2) td:nth-child(3)'));
    await typeKeys('x');

    await app.pointerClick(await app.screenPoint(`${controls} button[title="Table Options"]`));
    await app.pointerClick(await app.screenPoint('.table-options-item:nth-child(6)'));
    await waitFor(async () => (await count(app, '.mendrel-prosemirror td[align="center"]')) === 1, { what: 'the column centred' });

    await app.pointerClick(await app.screenPoint(`${controls} button[title="Resize Table"]`));
    const cell = '.table-resize-grid .table-resize-cell[data-row="2"][data-column="3"]';
    await x11('xdotool', ['mousemove', ...Object.values(await app.screenPoint(cell)).map(String)]);
    await waitFor(async () => (await app.execute("return document.querySelector('.table-resize-status')?.textContent;")) === '4 × 3', {
      what: 'the grid to show the size pointed at',
    });
    await app.screenshot('editor-blocks-table-resize');
    await app.pointerClick(await app.screenPoint(cell));
    await waitFor(async () => (await count(app, '.mendrel-prosemirror tr')) === 3, { what: 'three rows' });
    assert.equal(await count(app, '.mendrel-prosemirror tr:first-child th'), 4);
    assert.equal(await count(app, '.table-control-panel:not([hidden])'), 0, 'the grid closes after resizing');

    const saved = await saveAndRead(app, file, (text) => text.includes(':---'), 'the aligned table in the file');
    assert.deepEqual(tableLines(saved), [
      '| name | size |     |     |',
      '| ---- | ---- | :---: | --- |',
      '| one  | 1    | x   |     |',
      '|      |      |     |     |',
    ]);
  });

  test('a click on a task checkbox checks the task, and the file says "- [x]"', async () => {
    const box = '.mendrel-prosemirror li[data-type="taskItem"]:nth-child(2) input[type="checkbox"]';
    await app.pointerClick(await app.screenPoint(box));
    await waitFor(() => app.execute(`return document.querySelector(${JSON.stringify(box)}).checked;`), { what: 'the box checked' });
    await waitFor(() => isDirty(app), { what: 'the document marked unsaved' });
    const saved = await saveAndRead(app, file, (text) => text.includes('- [x] second task'), 'the checked task in the file');
    assert.match(saved, /^- \[ \] first task$/m);
  });

  test('a click on a summary opens and closes its details, keeping the text', async () => {
    const isOpen = () => app.execute("return document.querySelector('.mendrel-prosemirror details')?.open ?? null;");
    assert.equal(await isOpen(), false);
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror summary', { x: 0.1, y: 0.5 }));
    await waitFor(async () => (await isOpen()) === true, { what: 'the details open' });
    await waitFor(
      () => app.execute("return document.querySelector('.mendrel-prosemirror details')?.innerText.includes('Hidden text');"),
      { what: 'the hidden text shown' },
    );
    await app.screenshot('editor-blocks-details-open');
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror summary', { x: 0.1, y: 0.5 }));
    await waitFor(async () => (await isOpen()) === false, { what: 'the details closed' });
    await sleep(500);
    assert.equal(await isDirty(app), false, 'opening details is no edit');
    const saved = await saveAndRead(app, file, (text) => text.includes('</details>'), 'the details in the file');
    assert.ok(saved.includes('<details><summary>More</summary>\n\nHidden text\n\n</details>'), saved);
  });

  test('Enter splits a heading, and typed callouts and footnotes become what they stand for', async () => {
    // Enter in the middle of the heading: the rest goes on as a paragraph.
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror h1', { x: 0.05, y: 0.5 }));
    await app.keys('Home', 'Right', 'Right', 'Right', 'Return');
    await waitFor(async () => (await app.execute("return document.querySelector('.mendrel-prosemirror h1')?.textContent;")) === 'Blo', {
      what: 'the heading split',
    });

    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror', { x: 0.5, y: 0.02 }));
    await app.keys('ctrl+End');
    await app.keys('Return');
    await typeKeys('> [!WARNING] Heads up');
    await app.keys('Return');
    await typeKeys('Be careful.');
    await app.keys('Return', 'Return');
    await waitFor(async () => (await count(app, '.mendrel-prosemirror .callout[data-callout-type="warning"]')) === 1, {
      what: 'the typed quote turned into a callout',
    });

    await typeKeys('See [^n] here.');
    await app.keys('Return');
    await typeKeys('[^n]: The note.');
    await app.keys('Return');
    await waitFor(async () => (await count(app, '.mendrel-prosemirror .footnotes li')) === 1, { what: 'the typed definition as a footnote' });
    await app.screenshot('editor-blocks-typed');

    const saved = await saveAndRead(app, file, (text) => text.includes('[^n]: The note.'), 'the footnote in the file');
    assert.match(saved, /^# Blo\n\ncks\n/);
    assert.ok(saved.includes('> [!WARNING] Heads up\n>\n> Be careful.\n'), saved);
    assert.ok(saved.includes('See [^n] here.'), saved);
  });

  test('"Delete table" removes the table and nothing else', async () => {
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror td'));
    await app.pointerClick(await app.screenPoint('.table-block-controls:not([hidden]) button[title="Table Options"]'));
    await app.pointerClick(await app.screenPoint('.table-options-item:nth-child(8)'));
    await waitFor(async () => (await count(app, '.mendrel-prosemirror table')) === 0, { what: 'the table gone' });
    await waitFor(async () => (await count(app, '.table-block-controls:not([hidden])')) === 0, { what: 'the controls hidden' });
    const saved = await saveAndRead(app, file, (text) => !text.includes('| name'), 'the file without the table');
    for (const kept of ['- [x] second task', 'Hidden text', 'Last line', '[^n]: The note.']) assert.ok(saved.includes(kept), saved);
  });
});
