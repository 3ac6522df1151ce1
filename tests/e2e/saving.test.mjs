// Saving against the disk by hand, with auto-save off and on: a file changed by another
// program while the tab holds edits keeps both versions; a file deleted while open lives on
// as an untitled tab that saves through the save-location dialog; an untitled document saved
// as a new file; a removed database workspace; and a disk with no room left.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp, waitFor, x11 } from './harness.mjs';

// Starts the app on a workspace folder holding `files`, with auto-save as given, and records
// the title of every toast the page shows from then on.
async function launch(name, { autoSave, files, folder = (home) => join(home, 'Notes') }) {
  const env = freshEnvironment(name);
  const workspace = folder(env.HOME);
  mkdirSync(workspace, { recursive: true });
  for (const [file, content] of Object.entries(files)) writeFileSync(join(workspace, file), content);
  const app = await startApp({ env });
  await app.waitUntilShown();
  const added = await app.invoke('workspace_add_folders', { folderPaths: [workspace] });
  assert.equal(added.ok, true, JSON.stringify(added));
  const set = await app.invoke('settings_set_auto_save', { enabled: autoSave });
  assert.equal(set.ok, true, JSON.stringify(set));
  await reload(app);
  return { app, env, workspace };
}

// The page reads the workspace and the auto-save setting at start.
async function reload(app) {
  await app.reload();
  await app.recordToasts();
}

const toasts = (app) => app.toasts();
const waitForToast = (app, title) =>
  waitFor(async () => (await toasts(app)).includes(title), { what: `the toast "${title}"` });
// These tests type and check the exact text of the file, in the source editor: a document the
// rendered editor shows (where documents open) is switched to the source editor first.
async function inSource(app) {
  const rendered = await app.execute("return !document.querySelector('.mendrel-source-textarea') && !!document.querySelector('.mendrel-prosemirror');");
  if (rendered) await app.showSource();
}

// The source editor's text, its lines run together.
async function editorText(app) {
  await inSource(app);
  return app.execute("return document.querySelector('.mendrel-source-textarea')?.textContent ?? null;");
}
const activeTab = (app) =>
  app.execute(`const tab = document.querySelector('.editor-tab.active');
    return tab && {
      name: tab.querySelector('.editor-tab-name')?.textContent,
      path: tab.getAttribute('data-tab-path'),
      dirty: tab.querySelector('.editor-tab-dirty')?.classList.contains('is-dirty') ?? false,
    };`);

// Waits until the active tab is `expected` ({name, path, dirty}).
async function waitForActiveTab(app, expected, what) {
  let last;
  const matches = async () => {
    last = await activeTab(app);
    return last?.name === expected.name && last.path === expected.path && last.dirty === expected.dirty;
  };
  await waitFor(matches, { what }).catch((error) => {
    throw new Error(`${error.message}; it is ${JSON.stringify(last)}`);
  });
}

// Clicks into the editor with the real pointer (near its left edge, clear of the toasts at the
// top right) and puts the caret at the end of the text.
async function caretAtEnd(app) {
  await inSource(app);
  await app.pointerClick(await app.screenPoint('.mendrel-source-textarea', { x: 0.05, y: 0.1 }));
  await app.keys('ctrl+End');
}

// Types on the real keyboard, `delay` ms between keys.
const typeKeys = (text, delay = 60) => x11('xdotool', ['type', '--delay', String(delay), text]);

async function waitForEditorFocus(app) {
  await inSource(app);
  await waitFor(() => app.execute("return document.querySelector('.mendrel-source-textarea')?.contains(document.activeElement) ?? false;"), {
    what: 'the caret in the editor',
  });
}

// Types where the caret is and waits until the editor shows it.
async function typeInEditor(app, text) {
  await typeKeys(text);
  await waitFor(async () => (await editorText(app))?.endsWith(text), { what: `"${text}" in the editor` });
}

// Types at the end of the editor's text.
async function typeAtEnd(app, text) {
  await caretAtEnd(app);
  await typeInEditor(app, text);
}

const dialogName = (app) => app.execute("return document.querySelector('#save-location-file-name')?.value ?? null;");
const dialogOpen = async (app) => (await dialogName(app)) !== null;

// A new untitled tab with `text` typed into it, saved by hand as `name` through the dialog.
async function newDocumentSavedAs(app, text, name) {
  await app.keys('ctrl+n');
  await waitFor(async () => (await activeTab(app))?.path.startsWith('mendrel-unsaved://'), { what: 'the untitled tab' });
  // The new tab's editor takes the caret.
  await waitForEditorFocus(app);
  await typeInEditor(app, text);
  await app.keys('ctrl+s');
  await waitFor(() => dialogOpen(app), { what: 'the save-location dialog' });
  await app.keys('ctrl+a');
  await typeKeys(name);
  await app.keys('Return');
}

// Saves the way the mode does: Ctrl+S by hand, or waiting for auto-save to write.
async function saveLikeTheUser(app, autoSave) {
  if (!autoSave) await app.keys('ctrl+s');
}

for (const autoSave of [false, true]) {
  const mode = `auto-save ${autoSave ? 'on' : 'off'}`;

  describe(`saving against outside changes, ${mode}`, () => {
    let app;
    let workspace;
    before(async () => {
      ({ app, workspace } = await launch(`saving-${autoSave ? 'on' : 'off'}`, {
        autoSave,
        files: { 'a-conflict.md': '# Conflict\n\nDisk text.\n', 'b-deleted.md': '# Deleted\n\nStill here.\n' },
      }));
    });
    after(() => app?.stop());

    test('an outside change to a tab with edits is kept beside the file when the tab is saved', async () => {
      const file = join(workspace, 'a-conflict.md');
      const copy = join(workspace, 'a-conflict (outside change).md');
      await waitFor(async () => (await editorText(app))?.includes('Disk text.'), { what: 'the first document' });
      await caretAtEnd(app);
      // With auto-save on, the other program writes while the user is still typing.
      const typing = typeKeys(' Mine, typed on.', autoSave ? 150 : 60);
      if (autoSave) await sleep(600);
      else await typing;
      writeFileSync(file, '# Conflict\n\nWritten by another program.\n');
      await typing;
      await waitForToast(app, 'External Changes Detected');
      await saveLikeTheUser(app, autoSave);

      await waitForToast(app, 'Both Versions Kept');
      await waitFor(() => readFileSync(file, 'utf8').includes('Mine, typed on.'), { what: 'the tab text in the file' });
      assert.equal(readFileSync(file, 'utf8'), '# Conflict\n\nDisk text.\n Mine, typed on.');
      assert.equal(readFileSync(copy, 'utf8'), '# Conflict\n\nWritten by another program.\n');
      const notice = await app.execute(
        `return [...document.querySelectorAll('.toast')].find((node) => node.textContent.includes('Both Versions Kept'))?.textContent;`,
      );
      assert.match(notice, /"a-conflict \(outside change\)\.md"/);
      await waitFor(() => app.execute(`return document.querySelector(arguments[0]) !== null;`, [`.tree-item[data-path="${copy}"]`]), {
        what: 'the copy in the tree',
      });
      await app.screenshot(`saving-both-versions-${autoSave ? 'on' : 'off'}`);
      // The next save writes over its own text only.
      await typeKeys('!');
      await saveLikeTheUser(app, autoSave);
      await waitFor(() => readFileSync(file, 'utf8').endsWith('typed on.!'), { what: 'the second save' });
      assert.deepEqual(readdirSync(workspace).sort(), ['a-conflict (outside change).md', 'a-conflict.md', 'b-deleted.md']);
    });

    test('a file deleted outside while open lives on as an untitled tab that saves through the dialog', async () => {
      const file = join(workspace, 'b-deleted.md');
      await app.pointerClick(await app.screenPoint(`.tree-item[data-path="${file}"]`));
      await waitFor(async () => (await editorText(app))?.includes('Still here.'), { what: 'the second document' });
      await typeAtEnd(app, ' Note.');
      rmSync(file);
      await waitForToast(app, 'File Unavailable');
      const detached = await activeTab(app);
      assert.equal(detached.name, 'b-deleted.md');
      assert.ok(detached.path.startsWith('mendrel-unsaved://'), detached.path);
      assert.equal(detached.dirty, true);
      assert.match(await editorText(app), /Still here\. Note\.$/);
      // The untitled tab's editor takes the caret back: typing goes on there.
      await waitForEditorFocus(app);
      // Pauses in typing long enough for auto-save find nothing to fail at.
      for (const key of ['a', 'b']) {
        await app.keys(key);
        await sleep(1200);
      }
      assert.equal(existsSync(file), false);
      assert.ok(!(await toasts(app)).includes('Save Failed'), JSON.stringify(await toasts(app)));

      await app.keys('ctrl+s');
      const name = await waitFor(() => dialogName(app), {
        what: 'the save-location dialog',
      });
      assert.equal(name, 'b-deleted.md');
      await app.screenshot(`saving-deleted-dialog-${autoSave ? 'on' : 'off'}`);
      await app.keys('Return');
      await waitFor(() => existsSync(file), { what: 'the document saved again' });
      assert.equal(readFileSync(file, 'utf8'), '# Deleted\n\nStill here.\n Note.ab');
      await waitForActiveTab(app, { name: 'b-deleted.md', path: file, dirty: false }, 'the tab following the file');
    });

    test('an untitled document saved as a new file: the file is written and the tab follows it', async () => {
      const file = join(workspace, 'fresh note.md');
      await newDocumentSavedAs(app, 'Fresh words.', 'fresh note');
      await waitFor(() => existsSync(file), { what: 'the new file' });
      assert.equal(readFileSync(file, 'utf8'), 'Fresh words.');
      await waitForActiveTab(app, { name: 'fresh note.md', path: file, dirty: false }, 'the tab following the new file');
      await waitForToast(app, 'File Saved');
      assert.equal(
        await app.execute(`return document.querySelector(arguments[0]) !== null;`, [`.tree-item[data-path="${file}"]`]),
        true,
      );
      // Later saves go to the new file without asking.
      await typeAtEnd(app, ' More.');
      await saveLikeTheUser(app, autoSave);
      await waitFor(() => readFileSync(file, 'utf8') === 'Fresh words. More.', { what: 'the next save in place' });
      assert.equal(await dialogOpen(app), false);
    });

    test('the open tab of a database workspace removed elsewhere keeps its text as an untitled document', async () => {
      const created = await app.invoke('workspace_create_database_workspace', { name: 'Cloud' });
      assert.equal(created.ok, true, JSON.stringify(created));
      const saved = await app.invoke('workspace_save_markdown_as', {
        parentPath: created.value.path,
        name: 'Plan',
        content: '# Plan\n',
      });
      assert.equal(saved.ok, true, JSON.stringify(saved));
      await reload(app);
      await app.pointerClick(await app.screenPoint(`.tree-item[data-path="${saved.value.path}"]`));
      await waitFor(async () => (await activeTab(app))?.path === saved.value.path, { what: 'the database document' });
      await typeAtEnd(app, 'Step one.');
      if (autoSave) {
        await waitFor(async () => (await app.invoke('workspace_read_markdown', { filePath: saved.value.path })).value?.content.endsWith('Step one.'), {
          what: 'the auto-save of the database document',
        });
      }
      // Another window removes the workspace: this page hears nothing of it until it saves.
      const id = created.value.path.slice('mendrel-db://root/'.length);
      const removed = await app.invoke('workspace_remove_folder', { workspaceFolderId: id });
      assert.equal(removed.ok, true, JSON.stringify(removed));
      await typeKeys(' More.');
      await saveLikeTheUser(app, autoSave);
      await waitForToast(app, 'File Unavailable');
      const detached = await activeTab(app);
      assert.ok(detached.path.startsWith('mendrel-unsaved://'), detached.path);
      assert.equal(detached.name, 'Plan.md');
      assert.equal(await editorText(app), '# PlanStep one. More.');
      assert.ok(!(await toasts(app)).includes('Save Failed'), JSON.stringify(await toasts(app)));
      // A save by hand asked where to save at once; with auto-save the user asks for it.
      if (autoSave) await app.keys('ctrl+s');
      assert.equal(await waitFor(() => dialogName(app), { what: 'the save-location dialog' }), 'Plan.md');
      await app.keys('Return');
      const file = join(workspace, 'Plan.md');
      await waitFor(() => existsSync(file), { what: 'the document saved to the disk folder' });
      assert.equal(readFileSync(file, 'utf8'), '# Plan\nStep one. More.');
    });

    test('the page wrote no errors to its console', () => {
      assert.deepEqual(app.pageErrors(), []);
    });
  });
}

// A tmpfs of a few pages, filled up: every write fails there as on a full disk.
const canMount = process.getuid?.() === 0;

describe('a disk with no room left', { skip: canMount ? false : 'mounting a small file system needs root' }, () => {
  let app;
  let workspace;
  before(async () => {
    ({ app, workspace } = await launch('saving-full-disk', {
      autoSave: true,
      files: {},
      folder: (home) => {
        const folder = join(home, 'Small');
        mkdirSync(folder, { recursive: true });
        execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', folder]);
        writeFileSync(join(folder, 'full.md'), '# Full\n');
        try {
          writeFileSync(join(folder, 'filler.bin'), Buffer.alloc(128 * 1024, 1));
        } catch (error) {
          if (error.code !== 'ENOSPC') throw error;
        }
        return folder;
      },
    }));
  });
  after(async () => {
    await app?.stop();
    if (workspace) execFileSync('umount', [workspace]);
  });

  test('a failing auto-save says so once, not at every pause in typing, and the tab shows its dot', async () => {
    await waitFor(async () => (await editorText(app))?.includes('Full'), { what: 'the document' });
    await caretAtEnd(app);
    for (const key of ['a', 'b', 'c']) {
      await app.keys(key);
      await sleep(1500);
    }
    assert.equal(await editorText(app), '# Fullabc');
    const shown = await toasts(app);
    assert.deepEqual(
      shown.filter((title) => title === 'Save Failed'),
      ['Save Failed'],
      JSON.stringify(shown),
    );
    assert.equal((await activeTab(app)).dirty, true);
    assert.equal(readFileSync(join(workspace, 'full.md'), 'utf8'), '# Full\n');
  });

  test('a save-as refused for lack of room leaves no file behind', async () => {
    const before = readdirSync(workspace).sort();
    await newDocumentSavedAs(app, 'No room for this.', 'spill');
    await waitFor(async () => (await toasts(app)).filter((title) => title === 'Save Failed').length === 2, {
      what: 'the save-as failure',
    });
    assert.deepEqual(readdirSync(workspace).sort(), before);
    assert.equal(await dialogOpen(app), true);
    await app.screenshot('saving-full-disk-save-as');
  });
});
