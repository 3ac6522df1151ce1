// The main road of a person's day: a workspace folder, its tree, a document opened,
// typed into, auto-saved, changed from outside, renamed and moved to the trash.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp, waitFor } from './harness.mjs';

describe('the main road', () => {
  let app;
  let env;
  let workspace;
  before(async () => {
    env = freshEnvironment('main-road');
    workspace = join(env.HOME, 'Notes');
    mkdirSync(join(workspace, 'drafts'), { recursive: true });
    writeFileSync(join(workspace, 'drafts', 'a-first.md'), '# First\n\nHello world.\n');
    writeFileSync(join(workspace, 'second.md'), '# Second\n');
    app = await startApp({ env });
    await app.waitUntilShown();
  });
  after(() => app?.stop());

  // Documents open in the rendered editor, which the main road types into.
  const editorText = () =>
    app.execute("return document.querySelector('.mendrel-prosemirror')?.textContent ?? null;");

  test('a folder added shows its tree and opens its first document', async () => {
    const added = await app.invoke('workspace_add_folders', { folderPaths: [workspace] });
    assert.equal(added.ok, true, JSON.stringify(added));
    assert.equal(added.value.totalMarkdownFiles, 2);
    // The page loads the workspace at start: reload it as a new launch would.
    await app.reload();
    await waitFor(async () => (await editorText())?.includes('Hello world.'), {
      what: 'the first document in the editor',
    });
    const names = await app.execute(
      "return [...document.querySelectorAll('.tree-item-name')].map((node) => node.textContent);",
    );
    assert.ok(names.includes('drafts') && names.includes('second.md'), JSON.stringify(names));
    await app.screenshot('main-road-opened');
  });

  // Puts the caret at the end of the rendered editor and types there.
  const typeAtEnd = async (text) => {
    const editor = await app.request('POST', '/element', {
      using: 'css selector',
      value: '.mendrel-prosemirror',
    });
    const id = Object.values(editor)[0];
    await app.request('POST', `/element/${id}/click`, {});
    await app.execute(`
      const view = document.querySelector('.mendrel-prosemirror');
      const range = document.createRange();
      range.selectNodeContents(view);
      range.collapse(false);
      const selection = getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      return null;`);
    await app.request('POST', `/element/${id}/value`, { text });
  };

  test('typing is auto-saved to the file', async () => {
    const file = join(workspace, 'drafts', 'a-first.md');
    await typeAtEnd('Typed here.');
    await waitFor(() => readFileSync(file, 'utf8').includes('Typed here.'), {
      what: 'the auto-save to reach the file',
    });
    assert.ok(readFileSync(file, 'utf8').startsWith('# First\n'));
  });

  test('a clean tab takes over a change made by another program', async () => {
    const file = join(workspace, 'drafts', 'a-first.md');
    await waitFor(async () => !(await app.execute("return document.body.textContent.includes('Saving');")), {
      what: 'the tab to settle',
    });
    writeFileSync(file, '# First\n\nChanged outside.\n');
    await waitFor(async () => (await editorText())?.includes('Changed outside.'), {
      what: 'the outside change to reach the tab',
    });
  });

  test('a tab with unsaved edits keeps them when the file changes outside', async () => {
    const file = join(workspace, 'drafts', 'a-first.md');
    const off = await app.invoke('settings_set_auto_save', { enabled: false });
    assert.equal(off.ok, true, JSON.stringify(off));
    // The page reads the auto-save setting at start.
    await app.reload();
    await waitFor(async () => (await editorText())?.includes('Changed outside.'), { what: 'the document' });
    await typeAtEnd(' Kept edit.');
    await waitFor(async () => (await editorText())?.includes('Kept edit.'), { what: 'the typed text' });
    writeFileSync(file, '# First\n\nSecond outside change.\n');
    await waitFor(() => app.execute("return document.body.textContent.includes('External Changes Detected');"), {
      what: 'the notice about the outside change',
    });
    const text = await editorText();
    assert.ok(text.includes('Kept edit.'), text);
    assert.ok(!text.includes('Second outside change.'), text);
  });

  test('a renamed entry keeps its content and a deleted one lands in the trash', async () => {
    const renamed = await app.invoke('workspace_rename_entry', {
      filePath: join(workspace, 'second.md'),
      name: 'renamed.md',
    });
    assert.equal(renamed.ok, true, JSON.stringify(renamed));
    assert.equal(readFileSync(join(workspace, 'renamed.md'), 'utf8'), '# Second\n');

    const deleted = await app.invoke('workspace_delete_entry', { filePath: join(workspace, 'renamed.md') });
    assert.equal(deleted.ok, true, JSON.stringify(deleted));
    assert.equal(existsSync(join(workspace, 'renamed.md')), false);
    const trash = readdirSync(join(env.XDG_DATA_HOME, 'Trash', 'files'));
    assert.ok(trash.includes('renamed.md'), JSON.stringify(trash));
  });

  test('the page wrote no errors to its console', () => {
    assert.deepEqual(app.pageErrors(), []);
  });
});
