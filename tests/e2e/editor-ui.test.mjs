// The editor's surroundings by hand, with the real pointer and keyboard: the outline opens at
// its own top and moves the editor to a heading, activating a tab brings the Files view back
// where it was, closing the active tab marks the next one, the Line Numbers
// switch shows and hides the gutter, number fields clamp only when committed, a new document
// takes the caret, and Ctrl+S on it closes the more-actions menu before asking where to save.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp, waitFor, waitForValue } from './harness.mjs';

// Enough headings for the outline to scroll, and enough text for the editor to.
const PARTS = Array.from({ length: 40 }, (_, part) => `### Part ${part + 1}\n\nLine one of part ${part + 1}.\n\nLine two of part ${part + 1}.`);
const LONG_TEXT = `# Top\n\n${PARTS.join('\n\n')}\n\n## Far Heading\n\nBelow the far heading.\n\n${PARTS.join('\n\n')}\n`;

describe('the editor and its surroundings by hand', () => {
  let app;
  let workspace;
  before(async () => {
    const env = freshEnvironment('editor-ui');
    workspace = join(env.HOME, 'Notes');
    mkdirSync(workspace, { recursive: true });
    writeFileSync(join(workspace, 'a-long.md'), LONG_TEXT);
    writeFileSync(join(workspace, 'alpha.md'), '# Alpha\n\nFirst text.\n');
    // Enough files for the tree to scroll.
    for (let index = 1; index <= 60; index++) writeFileSync(join(workspace, `note-${String(index).padStart(2, '0')}.md`), `# Note ${index}\n`);
    app = await startApp({ env });
    await app.waitUntilShown();
    await app.addWorkspaceFolder(workspace);
    // The outline and line-number checks are about the source editor's lines.
    await app.showSource();
  });
  after(() => app?.stop());

  const treeRow = (name) => `.tree-item[data-path="${join(workspace, name)}"]`;
  const tab = (name) => `.editor-tab[aria-label="${name}"]`;
  const click = async (selector, options) => app.pointerClick(await app.screenPoint(selector, options));
  const sidebar = () =>
    app.execute(`return {
      view: document.querySelector('.sidebar .tab-trigger.active')?.textContent ?? null,
      scrollTop: document.querySelector('.sidebar-content').scrollTop,
    };`).then(({ view, scrollTop }) => ({ view, scrollTop }));
  const activeTabs = () => app.execute("return [...document.querySelectorAll('.editor-tab.active')].map((node) => node.getAttribute('aria-label'));");
  const editorHasFocus = () =>
    app.execute(
      `const editor = document.activeElement?.closest('.mendrel-source-editor, .mendrel-editor');
       return editor ? editor.getAttribute('data-file-path') : null;`,
    );

  test('an outline entry moves the editor to its heading with the caret there', async () => {
    await waitForValue(activeTabs, ['a-long.md'], { what: 'the first file open' });
    await click(treeRow('alpha.md'));
    await waitForValue(activeTabs, ['alpha.md'], { what: 'alpha.md open from the tree' });
    await click(tab('a-long.md'));
    await waitForValue(activeTabs, ['a-long.md'], { what: 'a-long.md active again' });

    // With the tree scrolled down, the outline still opens at its own top.
    await app.execute("document.querySelector('.sidebar-content').scrollTop = 400; return null;");
    // The page hears of a scroll with its next frame, as it does after a turn of the wheel.
    await app.screenshot('editor-ui-tree-scrolled');
    assert.equal((await sidebar()).scrollTop, 400);
    await click('.sidebar .tab-trigger:nth-child(2)');
    await waitForValue(sidebar, { view: 'Outline', scrollTop: 0 }, { what: 'the outline at its own top' });

    const entry = await waitFor(
      () =>
        app.execute(`const item = [...document.querySelectorAll('.outline-item')].find((node) => node.textContent === 'Far Heading');
          item?.setAttribute('data-e2e-heading', '');
          item?.scrollIntoView({ block: 'center' });
          return item !== undefined;`),
      { what: 'the outline entry Far Heading' },
    );
    assert.equal(entry, true);
    await click('[data-e2e-heading]');
    await waitForValue(editorHasFocus, join(workspace, 'a-long.md'), { what: 'the editor to take the focus' });
    const place = await waitFor(
      () =>
        app.execute(`const line = [...document.querySelectorAll('.cm-line')].find((node) => node.textContent === '## Far Heading');
          if (!line) return null;
          const area = document.querySelector('.editor-scroll-area').getBoundingClientRect();
          const top = line.getBoundingClientRect().top - area.top;
          return top >= 0 && top < area.height / 3 ? top : null;`),
      { what: 'the heading near the top of the editor' },
    );
    assert.ok(place >= 0, String(place));
    await app.screenshot('editor-ui-outline-jump');

    // The caret sits at the heading: typing lands there, and auto-save writes it.
    await app.keys('x');
    await waitFor(() => readFileSync(join(workspace, 'a-long.md'), 'utf8').includes('\n\nx## Far Heading\n'), {
      what: 'the typed character before the heading on disk',
    });

  });

  test('activating a tab brings the Files view back where it was', async () => {
    if ((await sidebar()).view !== 'Outline') await click('.sidebar .tab-trigger:nth-child(2)');
    await waitForValue(async () => (await sidebar()).view, 'Outline', { what: 'the outline shown' });
    await click(tab('alpha.md'));
    await waitForValue(activeTabs, ['alpha.md'], { what: 'alpha.md active' });
    await waitForValue(sidebar, { view: 'Files', scrollTop: 400 }, { what: 'the Files view at its scroll position' });
  });

  test('closing the active tab marks the tab shown next as active', async () => {
    await click(tab('alpha.md'));
    await waitForValue(activeTabs, ['alpha.md'], { what: 'alpha.md active' });
    await click(`${tab('alpha.md')} .editor-tab-close`);
    await waitForValue(activeTabs, ['a-long.md'], { what: 'the remaining tab drawn active' });
    assert.equal(await app.execute("return document.querySelector('.editor-tab[aria-selected=\"true\"]')?.getAttribute('aria-label') ?? null;"), 'a-long.md');
  });

  const gutter = () => app.execute("return document.querySelector('.mendrel-source-editor .cm-lineNumbers') !== null;");

  test('the Line Numbers switch shows and hides the gutter', async () => {
    await waitForValue(gutter, true, { what: 'line numbers shown at start' });
    await click('.sidebar-footer .nav-btn');
    const lineNumbersSwitch = '.settings-window button[role="switch"][aria-label="Line Numbers"]';
    await click(lineNumbersSwitch);
    await waitForValue(gutter, false, { what: 'the gutter hidden' });
    await click(lineNumbersSwitch);
    await waitForValue(gutter, true, { what: 'the gutter shown again' });
  });

  test('the font-size field clamps when the value is committed, not on every key', async () => {
    if (!(await app.execute("return document.querySelector('.settings-window') !== null;"))) await click('.sidebar-footer .nav-btn');
    await click('.settings-nav-item:nth-of-type(3)');
    const field = '.typography-size-input';
    const state = () =>
      app.execute(
        `return [document.querySelector(arguments[0]).value, document.documentElement.style.getPropertyValue('--editor-font-size')];`,
        [field],
      );
    await click(field);
    await app.keys('ctrl+a', '1');
    assert.equal((await state())[0], '1');
    await app.keys('8', 'Return');
    await waitForValue(state, ['18', '18px'], { what: 'font size 18' });

    await app.keys('ctrl+a', '5', 'Tab');
    await waitForValue(state, ['13', '13px'], { what: 'a 5 clamped to 13 on leaving the field' });
    await click(field);
    await app.keys('ctrl+a', '1', '8', 'Tab');
    await waitForValue(state, ['18', '18px'], { what: 'font size 18 again' });
    await app.screenshot('editor-ui-typography');
    await click('.settings-close-btn');
    await waitForValue(() => app.execute("return document.querySelector('.settings-window') !== null;"), false, {
      what: 'the settings window closed',
    });
  });

  test('Ctrl+N gives the new untitled tab the caret', async () => {
    await app.keys('ctrl+n');
    await waitForValue(activeTabs, ['Untitled.md'], { what: 'the untitled tab' });
    await waitFor(async () => ((await editorHasFocus()) ?? '').startsWith('mendrel-unsaved://'), {
      what: 'the untitled editor to take the focus',
    });
    await app.keys('H', 'i');
    await waitForValue(
      () => app.execute("return document.querySelector('.mendrel-prosemirror')?.textContent ?? null;"),
      'Hi',
      { what: 'the typed text in the untitled editor' },
    );
  });

  test('Ctrl+S on an untitled document closes the more-actions menu before the save-location dialog', async () => {
    await click('[data-menu-trigger="more"]');
    await waitForValue(() => app.execute("return document.querySelector('.editor-action-menu') !== null;"), true, {
      what: 'the more-actions menu open',
    });
    await app.keys('ctrl+s');
    await waitForValue(
      () =>
        app.execute(`return [
          document.querySelector('.editor-action-menu') !== null,
          document.querySelector('.save-location-dialog input')?.value ?? null,
        ];`),
      [false, 'Untitled.md'],
      { what: 'the save-location dialog without the menu' },
    );
    await app.screenshot('editor-ui-save-location');
  });

  test('the page wrote no errors to its console', () => {
    assert.deepEqual(app.pageErrors(), []);
  });
});
