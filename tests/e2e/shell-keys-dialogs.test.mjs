// Small things a user meets in the shell, with the real keyboard and pointer: Ctrl+A outside the
// editors selects nothing (inside them it still selects the document), and a document deleted
// by another program is offered to be saved again in the folder it was in.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { waitFor } from './harness.mjs';
import { editorText, openRenderedDocument, typeKeys } from './rendered-document.mjs';

describe('shell keys and dialogs by hand', () => {
  let app;
  let workspace;
  before(async () => {
    ({ app, workspace } = await openRenderedDocument('shell-keys', 'a-first.md', '# First\n\nSome words.\n', 'Some words.'));
    mkdirSync(join(workspace, 'guides', 'deep'), { recursive: true });
    writeFileSync(join(workspace, 'guides', 'deep', 'howto.md'), '# How to\n\nSteps.\n');
    await app.reload();
  });
  after(() => app?.stop());

  const selectedText = () => app.execute('return String(getSelection());');
  const treeRow = (...names) => `.tree-item[data-path="${join(workspace, ...names)}"]`;

  test('Ctrl+A outside an editor selects nothing; in the editor it selects the document', async () => {
    await app.pointerClick(await app.screenPoint(treeRow('a-first.md')));
    await waitFor(async () => (await editorText(app))?.includes('Some words.'), { what: 'the first document' });
    for (const place of ['.sidebar-content', '.statusbar']) {
      await app.pointerClick(await app.screenPoint(place, { x: 0.5, y: 0.95 }));
      await app.keys('ctrl+a');
      assert.equal(await selectedText(app), '', `Ctrl+A in ${place}`);
    }
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror p'));
    await app.keys('ctrl+a');
    await waitFor(async () => (await selectedText(app)).includes('First') && (await selectedText(app)).includes('Some words.'), {
      what: 'the document selected',
    });
    await app.keys('Right');
  });

  test('"Save New File" for a document deleted outside offers the folder it was in', async () => {
    const file = join(workspace, 'guides', 'deep', 'howto.md');
    for (const row of [treeRow('guides'), treeRow('guides', 'deep'), treeRow('guides', 'deep', 'howto.md')]) {
      await app.pointerClick(await app.screenPoint(row));
    }
    await waitFor(async () => (await editorText(app))?.includes('Steps.'), {
      what: 'the nested document',
    });
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror p:last-child'));
    await app.keys('End');
    await typeKeys(' More.');
    await waitFor(async () => (await editorText(app))?.includes('Steps. More.'), { what: 'the typed words' });
    rmSync(file);
    await waitFor(
      () =>
        app.execute(
          "return document.querySelector('.editor-tab.active')?.getAttribute('data-tab-path')?.startsWith('mendrel-unsaved://');",
        ),
      {
        what: 'the tab kept as untitled',
      },
    );

    await app.keys('ctrl+s');
    const summary = () => app.execute("return document.querySelector('.save-location-summary')?.textContent ?? null;");
    await waitFor(summary, { what: 'the save-location dialog' });
    assert.equal(await summary(), 'Notes/guides/deep');
    await app.screenshot('shell-save-new-file-folder');
    await app.keys('Return');
    await waitFor(() => existsSync(file), {
      what: 'the document saved in its folder again',
    });
    assert.equal(readFileSync(file, 'utf8'), '# How to\n\nSteps. More.\n');
  });
});
