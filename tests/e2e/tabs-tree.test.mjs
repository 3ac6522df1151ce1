// Tabs by hand, with the real pointer and keyboard: open from the tree, switch tabs straight
// after typing, rename a file from the tree with its open tab following, drag one tab onto
// another to show both side by side, resize the panes, and move the pair to the end of the strip.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { freshEnvironment, startApp, waitFor, waitForValue, x11 } from './harness.mjs';

describe('tabs and the tree by hand', () => {
  let app;
  let workspace;
  before(async () => {
    const env = freshEnvironment('tabs-tree');
    workspace = join(env.HOME, 'Notes');
    mkdirSync(workspace, { recursive: true });
    writeFileSync(join(workspace, 'alpha.md'), '# Alpha\n\nFirst text.\n');
    writeFileSync(join(workspace, 'beta.md'), '# Beta\n\nSecond text.\n');
    writeFileSync(join(workspace, 'notes.md'), '# Notes\n');
    app = await startApp({ env });
    await app.waitUntilShown();
    await app.addWorkspaceFolder(workspace);
  });
  after(() => app?.stop());

  // The tab strip as groups of tab names, e.g. [['alpha.md'], ['beta.md']].
  const groups = () =>
    app.execute(`return [...document.querySelectorAll('.editor-tabs .editor-tab-wrapper')].map((group) =>
      [...group.querySelectorAll('.editor-tab-name')].map((name) => name.textContent));`);
  const waitForGroups = (expected) => waitForValue(groups, expected, { what: `the tab groups ${JSON.stringify(expected)}` });
  const tab = (name) => `.editor-tab[aria-label="${name}"]`;
  const treeRow = (name) => `.tree-item[data-path="${join(workspace, name)}"]`;

  test('a click in the tree opens a second tab', async () => {
    await waitForGroups([['alpha.md']]);
    await app.pointerClick(await app.screenPoint(treeRow('beta.md')));
    await waitForGroups([['alpha.md'], ['beta.md']]);
  });

  test('a tab clicked right after typing is the one shown; the typed text stays with its own document', async () => {
    const shown = () =>
      app.execute(`return {
        tab: document.querySelector('.editor-tab.active')?.getAttribute('aria-label') ?? null,
        text: document.querySelector('.mendrel-prosemirror')?.textContent ?? null,
      };`);
    await app.pointerClick(await app.screenPoint(tab('alpha.md')));
    await waitFor(async () => (await shown()).text?.includes('First text.'), { what: 'alpha.md in the editor' });
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror p'));
    await app.keys('End');
    // The rendered editor writes its Markdown after a pause: the click on the other tab comes
    // as soon as the page shows the typed text, before that pause ends.
    const betaTab = await app.screenPoint(tab('beta.md'));
    await x11('xdotool', ['type', '--delay', '20', ' More']);
    await waitFor(async () => (await shown()).text?.endsWith('First text. More'), { what: 'the typed text', intervalMs: 10 });
    await app.pointerClick(betaTab);
    await sleep(1000);
    const afterSwitch = await shown();
    assert.equal(afterSwitch.tab, 'beta.md');
    assert.match(afterSwitch.text, /Second text\./);

    await app.pointerClick(await app.screenPoint(tab('alpha.md')));
    await waitFor(async () => (await shown()).text?.endsWith('First text. More'), { what: 'the typed text in alpha.md' });
    await waitFor(() => readFileSync(join(workspace, 'alpha.md'), 'utf8').includes('First text. More'), { what: 'its auto-save' });
  });

  test('a file renamed in the tree keeps its tab, under the new name', async () => {
    await app.pointerMenuChoice(treeRow('beta.md'), 'Rename');
    await waitFor(() => app.execute("return document.activeElement?.classList.contains('tree-inline-input');"), {
      what: 'the name field to take the focus',
    });
    // The field starts with the whole name selected: typing replaces it.
    await app.keys('d', 'e', 'l', 't', 'a', 'period', 'm', 'd', 'Return');

    await waitFor(() => existsSync(join(workspace, 'delta.md')), { what: 'the file to be renamed on disk' });
    assert.equal(existsSync(join(workspace, 'beta.md')), false);
    assert.equal(readFileSync(join(workspace, 'delta.md'), 'utf8'), '# Beta\n\nSecond text.\n');
    await waitForGroups([['alpha.md'], ['delta.md']]);
    const followed = await app.execute(
      `const tab = document.querySelector(arguments[0]);
       return { path: tab?.getAttribute('data-tab-path') ?? null, active: tab?.classList.contains('active') ?? false };`,
      [tab('delta.md')],
    );
    assert.deepEqual(followed, { path: join(workspace, 'delta.md'), active: true });
    await waitFor(
      async () =>
        (await app.execute("return document.querySelector('.mendrel-prosemirror')?.textContent ?? '';")).includes(
          'Second text.',
        ),
      { what: 'the renamed document in the editor' },
    );
  });

  test('a tab dropped on the middle of another joins it in split view', async () => {
    await app.pointerDrag(await app.screenPoint(tab('delta.md')), await app.screenPoint(tab('alpha.md')));
    await waitForGroups([['alpha.md', 'delta.md']]);
    const panes = await waitFor(
      () =>
        app.execute(`const panes = [...document.querySelectorAll('.split-editor-pane')];
          return panes.length === 2 ? panes.map((pane) => pane.textContent) : null;`),
      { what: 'two editor panes side by side' },
    );
    assert.match(panes[0], /First text\./);
    assert.match(panes[1], /Second text\./);
    await app.screenshot('tabs-split-view');
  });

  test('the split divider stops at its bounds', async () => {
    const share = () =>
      app.execute(`const [left, right] = [...document.querySelectorAll('.split-editor-pane')].map((pane) => pane.getBoundingClientRect().width);
        return { left, right, share: (left / (left + right)) * 100 };`);
    const handle = await app.screenPoint('.split-editor-resize-handle');
    const grid = await app.screenPoint('.split-editor-grid', { x: 0 });
    await app.pointerDrag(handle, { x: grid.x - 200, y: handle.y });
    const narrow = await share();
    assert.ok(narrow.left >= 180 && Math.abs(narrow.share - 22) < 2, JSON.stringify(narrow));
    const wide = await app.screenPoint('.split-editor-grid', { x: 1 });
    await app.pointerDrag(await app.screenPoint('.split-editor-resize-handle'), { x: wide.x + 200, y: handle.y });
    const broad = await share();
    assert.ok(broad.right >= 180 && Math.abs(broad.share - 78) < 2, JSON.stringify(broad));
  });

  test('a split tab dropped on the empty strip moves to the end', async () => {
    await app.pointerClick(await app.screenPoint(treeRow('notes.md')));
    await waitForGroups([['alpha.md', 'delta.md'], ['notes.md']]);
    const strip = await app.screenPoint('.editor-tabs', { x: 0.97 });
    await app.pointerDrag(await app.screenPoint(tab('alpha.md')), strip);
    await waitForGroups([['notes.md'], ['alpha.md', 'delta.md']]);
  });

  test('the page wrote no errors to its console', () => {
    assert.deepEqual(app.pageErrors(), []);
  });
});
