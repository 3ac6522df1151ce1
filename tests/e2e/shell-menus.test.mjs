// Menus, keys and names by hand, with the real pointer and keyboard: context menus stay inside
// the window and follow the latest right-click, Escape closes them, pastes reach only the
// focused element, labels follow the UI language and the platform, every shortcut a menu shows
// works, file names keep their spaces, the tree nests its folders, and confirmations are the
// program's own dialogs.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ensureWindowManager, freshEnvironment, startApp, waitFor, waitForValue, x11 } from './harness.mjs';

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

describe('shell menus, keys and labels by hand', () => {
  let app;
  let env;
  let workspace;
  let windowManager;
  before(async () => {
    windowManager = await ensureWindowManager();
    env = freshEnvironment('shell-menus');
    workspace = join(env.HOME, 'Notes');
    mkdirSync(join(workspace, 'Alpha'), { recursive: true });
    mkdirSync(join(workspace, 'Beta'), { recursive: true });
    writeFileSync(join(workspace, 'Alpha', 'a.md'), '# Alpha\n\nAlpha text.\n');
    writeFileSync(join(workspace, 'Beta', 'b.md'), '# Beta\n\nBeta text.\n');
    writeFileSync(join(workspace, 'two  spaces.md'), '# Two spaces\n');
    writeFileSync(join(workspace, 'two spaces.md'), '# One space\n');
    // Enough rows to reach the bottom of the sidebar.
    for (let n = 1; n <= 30; n++) writeFileSync(join(workspace, `note-${String(n).padStart(2, '0')}.md`), `# Note ${n}\n`);
    writeFileSync(join(workspace, 'long.md'), Array.from({ length: 80 }, (_, n) => `Line ${n + 1}`).join('\n'));
    app = await startApp({ env });
    await app.waitUntilShown();
    const added = await app.invoke('workspace_add_folders', { folderPaths: [workspace] });
    assert.equal(added.ok, true, JSON.stringify(added));
    // Saving is by hand here, so that a wrong paste shows on disk only through Ctrl+Alt+S.
    assert.equal((await app.invoke('settings_set_auto_save', { enabled: false })).ok, true);
    await app.reload();
    await waitFor(() => app.execute("return document.querySelector('.tree-item') !== null;"), { what: 'the tree' });
  });
  after(async () => {
    await app?.stop();
    windowManager?.kill();
  });

  const row = (path) => `.tree-item[data-path="${join(workspace, path)}"]`;
  const openFolder = async (path) => {
    if ((await app.execute('return document.querySelector(arguments[0])?.getAttribute("aria-expanded");', [row(path)])) === 'true') return;
    await app.pointerClick(await rowPoint(path));
  };
  // The screen point of a tree row, scrolled into the sidebar's view first.
  const rowPoint = async (path) => {
    await waitFor(() => app.execute('return document.querySelector(arguments[0]) !== null;', [row(path)]), { what: `the row of ${path}` });
    await app.execute("document.querySelector(arguments[0]).scrollIntoView({ block: 'nearest' }); return null;", [row(path)]);
    return app.screenPoint(row(path));
  };
  const menuLabels = () =>
    app.execute("return [...document.querySelectorAll('.context-menu .context-menu-label')].map((label) => label.textContent);");
  const menuOpen = () => app.execute("return document.querySelector('.context-menu') !== null;");
  // The menus act on the source editor's lines: a document the rendered editor shows (where
  // documents open) is switched to the source editor first.
  const editorText = async () => {
    if (await app.execute("return !document.querySelector('.mendrel-source-textarea') && !!document.querySelector('.mendrel-prosemirror');")) {
      await app.showSource();
    }
    return app.execute("return document.querySelector('.mendrel-source-textarea')?.textContent ?? '';");
  };
  const tabNames = () => app.execute("return [...document.querySelectorAll('.editor-tab-name')].map((name) => name.innerText);");
  const menuInsideWindow = () =>
    app.execute(`const box = document.querySelector('.context-menu').getBoundingClientRect();
      return box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight;`);

  test('folders nest their open branches, and an opened branch fades in', async () => {
    const nesting = () =>
      app.execute(`const item = document.querySelector(arguments[0]);
        const node = item?.closest('.tree-node');
        return {
          holds: node?.firstElementChild === item,
          branch: node?.querySelector(':scope > .tree-branch') !== null && node?.querySelector(':scope > .tree-branch') !== undefined,
          underRoot: node?.parentElement?.closest('.tree-node')?.firstElementChild?.getAttribute('data-path') ?? null,
        };`, [row('Alpha')]);
    assert.deepEqual(await nesting(), { holds: true, branch: false, underRoot: workspace });
    await app.pointerClick(await rowPoint('Alpha'));
    const fade = await waitFor(
      () =>
        app.execute(`const branch = document.querySelector(arguments[0])?.closest('.tree-node')?.querySelector(':scope > .tree-branch');
          if (!branch) return null;
          const style = getComputedStyle(branch);
          return { name: style.animationName, duration: style.animationDuration, child: branch.querySelector(arguments[1]) !== null };`,
          [row('Alpha'), row('Alpha/a.md')]),
      { what: 'the opened branch of Alpha' },
    );
    assert.deepEqual(fade, { name: 'tree-branch-in', duration: '0.2s', child: true });
    assert.equal((await nesting()).branch, true);
  });

  test('file names keep their runs of spaces in the tree, the tab and the title', async () => {
    const shown = (selector) => app.execute('return document.querySelector(arguments[0])?.innerText ?? null;', [selector]);
    assert.equal(await shown(`${row('two  spaces.md')} .tree-item-name`), 'two  spaces.md');
    assert.equal(await shown(`${row('two spaces.md')} .tree-item-name`), 'two spaces.md');
    await app.pointerClick(await rowPoint('two  spaces.md'));
    await waitForValue(() => shown('.titlebar-document'), 'two  spaces.md', { what: 'the title with both spaces' });
    assert.ok((await tabNames()).includes('two  spaces.md'), JSON.stringify(await tabNames()));
    await app.screenshot('shell-menus-spaced-names');
  });

  test('a tree menu opened at the bottom of the window lies inside it, and its last entries work', async () => {
    // The lowest row the sidebar shows whole.
    await app.execute(`const area = document.querySelector('.sidebar-content').getBoundingClientRect();
      const rows = [...document.querySelectorAll('.tree-item')].filter((item) => {
        const box = item.getBoundingClientRect();
        return box.height > 0 && box.bottom <= Math.min(area.bottom, innerHeight) - 2;
      });
      rows.at(-1).setAttribute('data-e2e-bottom', '');
      return null;`);
    const path = await app.execute("return document.querySelector('[data-e2e-bottom]').getAttribute('data-path');");
    await app.pointerClick(await app.screenPoint('[data-e2e-bottom]', { y: 0.9 }), { button: 3 });
    await waitFor(menuOpen, { what: 'the tree menu' });
    assert.equal(await menuInsideWindow(), true, 'the menu lies inside the window');
    await app.screenshot('shell-menus-tree-menu-at-bottom');
    await app.pointerMenuEntry('Rename');
    await waitFor(() => app.execute("return document.activeElement?.classList.contains('tree-inline-input');"), {
      what: 'the rename field of the bottom row',
    });
    assert.equal(await app.execute("return document.querySelector('.tree-inline-input').closest('[data-path]').getAttribute('data-path');"), path);
    await app.keys('Escape');
    await waitFor(async () => !(await app.execute("return document.querySelector('.tree-inline-input') !== null;")), {
      what: 'the rename to be cancelled',
    });
  });

  test('an editor menu at the lower right corner lies inside the window, and Escape closes it', async () => {
    await app.pointerClick(await rowPoint('long.md'));
    await waitFor(async () => (await editorText()).includes('Line 1'), { what: 'long.md in the editor' });
    // The lowest line the window shows, right-clicked at its right end.
    await app.execute(`const lines = [...document.querySelectorAll('.mendrel-source-textarea .cm-line')];
      lines.filter((line) => line.getBoundingClientRect().bottom < innerHeight - 30).at(-1).setAttribute('data-e2e-low', '');
      return null;`);
    await app.pointerClick(await app.screenPoint('[data-e2e-low]', { x: 0.99 }), { button: 3 });
    await waitFor(menuOpen, { what: 'the editor menu' });
    assert.equal(await app.execute("return document.querySelector('.context-menu').classList.contains('editor-context-menu');"), true);
    assert.equal(await menuInsideWindow(), true, 'the menu lies inside the window');
    await app.screenshot('shell-menus-editor-menu-at-corner');
    await app.keys('Escape');
    await waitFor(async () => !(await menuOpen()), { what: 'Escape to close the menu' });
  });

  test('a right-click elsewhere replaces an open menu, and its entries act on the new node', async () => {
    await app.pointerClick(await rowPoint('Alpha'), { button: 3 });
    await waitFor(menuOpen, { what: 'the menu of Alpha' });
    // Beta lies under the open menu; its left end does not.
    await rowPoint('Beta');
    await app.pointerClick(await app.screenPoint(row('Beta'), { x: 0.05 }), { button: 3 });
    await app.pointerMenuEntry('New File');
    await waitFor(() => existsSync(join(workspace, 'Beta', 'Untitled.md')), { what: 'the new file in Beta' });
    assert.equal(existsSync(join(workspace, 'Alpha', 'Untitled.md')), false);
    await waitFor(() => app.execute("return document.activeElement?.classList.contains('tree-inline-input');"), {
      what: 'the name field of the new file',
    });
    await app.keys('Escape');
  });

  test('Ctrl+V on a tree row pastes nothing into the document; in the editor it pastes', async () => {
    // The clipboard gets a file name from the rename field, which starts with it selected.
    await rowPoint('note-01.md');
    await app.pointerMenuChoice(row('note-01.md'), 'Rename');
    await waitFor(() => app.execute("return document.activeElement?.classList.contains('tree-inline-input');"), {
      what: 'the rename field',
    });
    await app.keys('ctrl+c', 'Escape');
    await openFolder('Alpha');
    await app.pointerClick(await rowPoint('Alpha/a.md'));
    await waitFor(async () => (await editorText()).includes('Alpha text.'), { what: 'a.md in the editor' });
    await app.pointerClick(await app.screenPoint('.mendrel-source-textarea .cm-line:last-child'));
    await app.keys('ctrl+End');
    // The focus moves to the tree; the editor keeps its selection.
    await app.pointerClick(await rowPoint('Alpha/a.md'));
    assert.equal(await app.execute("return document.activeElement?.classList.contains('tree-item');"), true);
    await app.keys('ctrl+v');
    await sleep(700);
    assert.ok(!(await editorText()).includes('note-01.md'), await editorText());
    assert.equal(await app.execute("return document.querySelector('.editor-tab.active .editor-tab-dirty')?.textContent ?? '';"), '');

    await app.pointerClick(await app.screenPoint('.mendrel-source-textarea .cm-line:last-child'));
    await app.keys('ctrl+End', 'ctrl+v');
    await waitFor(async () => (await editorText()).includes('note-01.md'), { what: 'the paste into the focused editor' });
  });

  test('the export menu lists its six formats with their own labels', async () => {
    const labels = () =>
      app.execute("return [...document.querySelectorAll('.editor-export-menu .editor-menu-label')].map((label) => label.textContent);");
    await app.pointerClick(await app.screenPoint('[data-menu-trigger="export"]'));
    // The formats' own names, and the last a word in the interface language.
    await waitForValue(labels, ['PDF', 'HTML', 'Word (.docx)', 'EPUB', 'LaTeX', 'Image'], { what: 'the export menu' });
    await app.keys('Escape');
    await waitForValue(labels, [], { what: 'Escape to close the export menu' });
  });

  test('Linux wording and chords in the menus, and each chord shown works', async () => {
    await app.pointerClick(await rowPoint('Alpha'), { button: 3 });
    await waitFor(menuOpen, { what: 'the menu of Alpha' });
    const labels = await menuLabels();
    assert.ok(labels.includes('Open in File Manager') && labels.includes('Show in File Manager'), JSON.stringify(labels));
    assert.ok(!labels.some((label) => label.includes('Finder')), JSON.stringify(labels));
    await app.keys('Escape');

    await app.pointerClick(await app.screenPoint('[data-menu-trigger="more"]'));
    const shortcuts = await waitFor(
      () =>
        app.execute(`const items = [...document.querySelectorAll('.editor-action-menu .editor-menu-item')];
          return items.length ? items.map((item) => [item.querySelector('.editor-menu-label').textContent, item.querySelector('.editor-menu-shortcut').textContent]) : null;`),
      { what: 'the more-actions menu' },
    );
    assert.deepEqual(shortcuts, [
      ['Split Editor Right', 'Ctrl+\\'],
      ['Save All', 'Ctrl+Alt+S'],
      ['Close Active Editor', 'Ctrl+W'],
      ['Close All Editors', 'Ctrl+Shift+W'],
    ]);
    await app.keys('Escape');

    // Tabs now: two  spaces.md, a.md (edited by the paste above); edit the first one too.
    await app.pointerClick(await rowPoint('two  spaces.md'));
    await waitFor(async () => (await editorText()).includes('Two spaces'), { what: 'the spaced file in the editor' });
    await app.pointerClick(await app.screenPoint('.mendrel-source-textarea .cm-line:last-child'));
    await app.keys('ctrl+End', 'x', 'y', 'z');
    await app.keys('ctrl+backslash');
    await waitFor(() => app.execute("return document.querySelectorAll('.split-editor-pane').length === 2;"), { what: 'split view' });
    await app.keys('ctrl+backslash');
    await waitFor(() => app.execute("return document.querySelectorAll('.split-editor-pane').length === 0;"), { what: 'split view off' });

    await app.pointerClick(await app.screenPoint('.mendrel-source-textarea .cm-line:last-child'));
    await app.keys('ctrl+alt+s');
    await waitFor(() => readFileSync(join(workspace, 'two  spaces.md'), 'utf8').includes('xyz'), { what: 'Save All to write the spaced file' });
    await waitFor(() => readFileSync(join(workspace, 'Alpha', 'a.md'), 'utf8').includes('note-01.md'), { what: 'Save All to write a.md' });

    const spacedTabs = () =>
      app.execute('return document.querySelectorAll(arguments[0]).length;', [`.editor-tab[data-tab-path="${join(workspace, 'two  spaces.md')}"]`]);
    assert.ok((await spacedTabs()) > 0);
    await app.keys('ctrl+w');
    await waitForValue(spacedTabs, 0, { what: 'Ctrl+W to close the active tab' });
    await app.pointerClick(await rowPoint('note-02.md'));
    await waitFor(async () => (await editorText()).includes('Note 2'), { what: 'note-02.md in the editor' });
    await app.keys('ctrl+shift+w');
    await waitForValue(tabNames, [], { what: 'Ctrl+Shift+W to close every tab' });
  });

  test('a confirmation is the program\'s own dialog, titled with its name, answered by keys', async () => {
    const target = join(workspace, 'note-03.md');
    await rowPoint('note-03.md');
    await app.pointerMenuChoice(row('note-03.md'), 'Delete');
    const dialog = await app.waitForConfirmation();
    const properties = await x11('xprop', ['-id', dialog, 'WM_TRANSIENT_FOR', '_NET_WM_WINDOW_TYPE']);
    assert.match(properties, /_NET_WM_WINDOW_TYPE_DIALOG/);
    assert.match(properties, new RegExp(`window id # 0x0*${Number(await app.windowId()).toString(16)}`));
    await app.answerConfirmation(dialog, false);
    await waitFor(async () => (await app.confirmationWindows()).length === 0, { what: 'Escape to decline' });
    await sleep(300);
    assert.equal(existsSync(target), true);

    await rowPoint('note-03.md');
    await app.pointerMenuChoice(row('note-03.md'), 'Delete');
    await app.answerConfirmation(await app.waitForConfirmation(), true);
    await waitFor(() => !existsSync(target), { what: 'Enter to move the file to the trash' });
    assert.ok(readdirSync(join(env.XDG_DATA_HOME, 'Trash', 'files')).includes('note-03.md'));
  });

  test('the page wrote no errors to its console', () => {
    assert.deepEqual(app.pageErrors(), []);
  });
});
