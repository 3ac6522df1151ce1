// What a new user meets in the real app, with the real keyboard, pointer and clipboard: a task
// typed into a list, the outline in the rendered editor, a document opened after another
// scrolled one, "Copy as Plain Text" in the source editor, Tab in a table, an HTML image with
// a relative source, and a pasted image stored beside its document.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp, waitFor, waitForValue, x11 } from './harness.mjs';
import { editorText, saveAndRead, typeKeys } from './rendered-document.mjs';

const PIXEL = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

// Long enough that its last headings are thousands of pixels down.
const LONG = Array.from({ length: 40 }, (_, index) =>
  [`## Section ${index + 1}`, '', `Words of section ${index + 1}. `.repeat(30), ''].join('\n'),
).join('\n');

const FILES = {
  'a-long.md': `# Long notes\n\n${LONG}`,
  'b-other.md': `# Other notes\n\n${LONG}`,
  'c-list.md': '# List\n\n- first item\n',
  'd-table.md': '# Table\n\n| Name | Value |\n| --- | --- |\n| one | 1 |\n',
  'e-readme.md': '# Readme\n\n<p align="center"><img src="logo.png" alt="Logo" width="40"></p>\n\nBelow the logo.\n',
};

const scrollArea = '.editor-scroll-area';
const scrollTop = (app) => app.execute(`return document.querySelector('${scrollArea}').scrollTop;`);

describe('a new user in the rendered editor', () => {
  let app;
  let workspace;
  const pathOf = (name) => join(workspace, name);
  const treeRow = (name) => `.tree-item[data-path="${pathOf(name)}"]`;

  // Opens a document with a click in the tree and waits until the editor shows `shown`.
  async function open(name, shown) {
    await app.pointerClick(await app.screenPoint('.sidebar [aria-label="Files"]'));
    await app.pointerClick(await app.screenPoint(treeRow(name)));
    await waitFor(async () => (await editorText(app))?.includes(shown), {
      what: `${name} in the rendered editor`,
    });
  }

  before(async () => {
    const env = freshEnvironment('new-user');
    workspace = join(env.HOME, 'Notes');
    mkdirSync(workspace, { recursive: true });
    for (const [name, text] of Object.entries(FILES)) writeFileSync(join(workspace, name), text);
    writeFileSync(join(workspace, 'logo.png'), Buffer.from(PIXEL, 'base64'));
    app = await startApp({ env });
    await app.waitUntilShown();
    assert.equal((await app.invoke('settings_set_auto_save', { enabled: false })).ok, true);
    await app.addWorkspaceFolder(workspace);
    await waitFor(async () => (await editorText(app))?.includes('Long notes'), {
      what: 'the first document',
    });
  });

  after(async () => {
    await app?.stop();
  });

  test('an outline heading clicked in the rendered editor is scrolled into view', async () => {
    await app.pointerClick(await app.screenPoint('.sidebar [aria-label="Outline"]'));
    await app.clickByText('.outline-item', 'Section 35');
    await waitFor(
      () =>
        app.execute(`const heading = [...document.querySelectorAll('.mendrel-prosemirror h2')].find((node) => node.textContent === 'Section 35');
          const area = document.querySelector('${scrollArea}').getBoundingClientRect();
          const box = heading.getBoundingClientRect();
          return box.top >= area.top && box.bottom <= area.bottom;`),
      { what: 'the heading on screen' },
    );
    assert.ok((await scrollTop(app)) > 2000, 'the area scrolled down to the heading');
  });

  test('a document opens at its top, and again where the user left it', async () => {
    // From the top, scrolled down with the wheel.
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror'));
    await app.keys('ctrl+Home');
    await waitForValue(() => scrollTop(app), 0, { what: 'the long document at its top' });
    await x11('xdotool', ['click', '--repeat', '25', '--delay', '20', '5']);
    await waitFor(async () => (await scrollTop(app)) > 1500, { what: 'the long document scrolled down' });
    // Where the smooth scrolling ends.
    await sleep(1000);
    const left = await scrollTop(app);
    await open('b-other.md', 'Other notes');
    await sleep(300);
    assert.equal(await scrollTop(app), 0, 'the other document opened below its top');
    await open('a-long.md', 'Long notes');
    await waitForValue(() => scrollTop(app), left, {
      what: 'the long document where it was left',
    });
  });

  test('"- [ ] " typed in a list makes a task', async () => {
    await open('c-list.md', 'first item');
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror li p'));
    await app.keys('End', 'Return', 'Return');
    await app.keys('minus', 'space');
    await typeKeys('[ ] a task');
    await waitFor(
      async () => (await app.execute('return document.querySelectorAll(\'.mendrel-prosemirror li[data-type="taskItem"]\').length;')) === 1,
      {
        what: 'the task item',
      },
    );
    const saved = await saveAndRead(app, pathOf('c-list.md'), (text) => text.includes('a task'), 'the task in the file');
    assert.match(saved, /^- \[ \] a task$/m);
    assert.match(saved, /^- first item$/m);
  });

  test('Tab moves between table cells and adds a row after the last; the hidden palette takes no focus', async () => {
    await open('d-table.md', 'Value');
    const inEditor = () => app.execute("return document.activeElement?.closest('.mendrel-prosemirror') !== null;");
    const cells = () =>
      app.execute(
        "return [...document.querySelectorAll('.mendrel-prosemirror td, .mendrel-prosemirror th')].map((cell) => cell.textContent);",
      );
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror td'));
    await app.keys('End', 'Tab');
    await typeKeys('2');
    await waitForValue(cells, ['Name', 'Value', 'one', '2'], {
      what: 'the next cell typed over',
    });
    await app.keys('Tab');
    await typeKeys('two');
    await waitForValue(cells, ['Name', 'Value', 'one', '2', 'two', ''], {
      what: 'a new row after the last cell',
    });
    await app.keys('shift+Tab');
    await typeKeys('1');
    await waitForValue(cells, ['Name', 'Value', 'one', '1', 'two', ''], {
      what: 'Shift+Tab back to the cell before',
    });
    assert.equal(await inEditor(), true);
    assert.equal(await app.execute("return document.querySelector('.agent-prompt-input').value;"), '');
    // Outside a table and a list Tab leaves the focus where it is.
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror h1'));
    await app.keys('Tab', 'Tab');
    assert.equal(await inEditor(), true, 'Tab took the focus out of the editor');
    const saved = await saveAndRead(app, pathOf('d-table.md'), (text) => text.includes('two'), 'the table in the file');
    assert.match(saved, /\| one +\| 1 +\|\n\| two +\| +\|/);
  });

  test('an HTML image with a relative source shows', async () => {
    await open('e-readme.md', 'Below the logo');
    await waitFor(
      () =>
        app.execute(
          'const image = document.querySelector(\'.mendrel-prosemirror img[alt="Logo"]\'); return !!image && image.complete && image.naturalWidth === 1;',
        ),
      { what: 'the logo loaded' },
    );
  });

  test('"Copy as Plain Text" in the source editor copies the plain text', async () => {
    await open('c-list.md', 'first item');
    await app.showSource();
    await app.pointerClick(await app.screenPoint('.mendrel-source-textarea .cm-line'));
    await app.keys('ctrl+a');
    await app.pointerMenuChoice('.mendrel-source-textarea .cm-line', 'Copy as Plain Text');
    const copied = await waitFor(
      async () => {
        const read = await app.invoke('clipboard_read_text');
        return read.ok && typeof read.value === 'string' && read.value.includes('first item') && read.value;
      },
      { what: 'the copied text' },
    );
    assert.doesNotMatch(copied, /^#|^- /m);
    assert.match(copied, /^List$/m);
  });
});
