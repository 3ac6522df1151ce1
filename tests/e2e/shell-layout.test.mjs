// The shell by hand, with the real pointer and keyboard under a window manager: the sidebar
// resizes within its bounds, focus mode hides the chrome (an image preview over it closes
// alone), and the window looks whole at its default and its smallest size in both themes
// (the screenshots are kept for review).
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { ensureWindowManager, freshEnvironment, startApp, stopProcess, waitFor, waitForValue, x11 } from './harness.mjs';

const SHAPE = '<svg xmlns="http://www.w3.org/2000/svg" width="240" height="160"><rect width="240" height="160" fill="#3b82f6"/></svg>';

describe('the shell by hand', () => {
  let wm;
  let app;
  let workspace;
  before(async () => {
    wm = await ensureWindowManager();
    const env = freshEnvironment('shell-layout');
    workspace = join(env.HOME, 'Notes');
    mkdirSync(workspace, { recursive: true });
    writeFileSync(join(workspace, 'essay.md'), '# Essay\n\nA paragraph to write in.\n\n![shape](./shape.svg)\n');
    writeFileSync(join(workspace, 'shape.svg'), SHAPE);
    app = await startApp({ env });
    await app.waitUntilShown();
    await app.addWorkspaceFolder(workspace);
    await waitFor(() => app.execute("return document.querySelector('.mendrel-prosemirror')?.textContent.includes('paragraph');"), {
      what: 'the document in the editor',
    });
  });
  after(async () => {
    await app?.stop();
    if (wm) await stopProcess(wm);
  });

  const sidebarWidth = () => app.execute("return Math.round(document.querySelector('.sidebar').getBoundingClientRect().width);");
  const waitForWidth = (width) => waitForValue(sidebarWidth, width, { what: `a sidebar ${width} px wide` });

  test('the sidebar resizes by keyboard in 16-px steps within 148 to 420 px', async () => {
    await waitForWidth(300);
    // A click gives the window the keyboard; the handle keeps the pointer's default, so focus it too.
    await app.pointerClick(await app.screenPoint('.sidebar-resize-handle'));
    await app.execute("document.querySelector('.sidebar-resize-handle').focus(); return null;");
    for (const [key, width] of [
      ['Right', 316],
      ['Left', 300],
      ['Left', 284],
      ['Home', 148],
      ['Left', 148],
      ['End', 420],
      ['Right', 420],
    ]) {
      await app.keys(key);
      await waitForWidth(width);
    }
  });

  test('the sidebar resizes by dragging its edge, and stops at its bounds', async () => {
    const drag = async (dx) => {
      const from = await app.screenPoint('.sidebar-resize-handle');
      await app.pointerDrag(from, { x: from.x + dx, y: from.y });
    };
    await drag(-120);
    await waitForWidth(300);
    await drag(-400);
    await waitForWidth(148);
    await drag(700);
    await waitForWidth(420);
    await drag(-120);
    await waitForWidth(300);
  });

  const fullscreen = async () => /_NET_WM_STATE_FULLSCREEN/.test(await x11('xprop', ['-id', await app.windowId(), '_NET_WM_STATE']));
  const chromeShown = () =>
    app.execute(`return ['.titlebar', '.sidebar', '.editor-header', '.statusbar'].filter((selector) => {
      const node = document.querySelector(selector);
      return node !== null && node.getClientRects().length > 0 && getComputedStyle(node).visibility !== 'hidden';
    });`);

  test('focus mode hides the chrome in a full-screen window until Escape', async () => {
    assert.deepEqual(await chromeShown(), ['.titlebar', '.sidebar', '.editor-header', '.statusbar']);
    await app.pointerClick(await app.screenPoint('button[aria-label="Enter Focus Mode"]'));
    await waitFor(() => app.execute("return document.querySelector('.app-shell.is-focus-mode') !== null;"), {
      what: 'focus mode',
    });
    await waitFor(fullscreen, { what: 'the window to fill the screen' });
    await waitFor(() => app.execute('return innerWidth === screen.width && innerHeight === screen.height;'), {
      what: 'the page to fill the screen',
    });
    assert.deepEqual(await chromeShown(), []);
    assert.match(await app.execute("return document.querySelector('.mendrel-prosemirror').textContent;"), /paragraph/);
    await app.screenshot('shell-focus-mode');

    await app.keys('Escape');
    await waitFor(async () => !(await fullscreen()), { what: 'the window to leave full screen' });
    assert.equal(await app.execute("return document.querySelector('.app-shell.is-focus-mode') !== null;"), false);
    await waitFor(async () => (await chromeShown()).length === 4, { what: 'the chrome to come back' });
  });

  test('in focus mode Escape closes an open image preview and stays; the next one leaves', async () => {
    const focusMode = () => app.execute("return document.querySelector('.app-shell.is-focus-mode') !== null;");
    await app.pointerClick(await app.screenPoint('button[aria-label="Enter Focus Mode"]'));
    await waitFor(fullscreen, { what: 'the window to fill the screen' });
    assert.equal(await focusMode(), true);
    await waitFor(() => app.execute("return document.querySelector('.mendrel-prosemirror img.mendrel-image')?.naturalWidth === 240;"), {
      what: 'the image loaded',
    });
    await app.execute("document.querySelector('.mendrel-prosemirror img.mendrel-image').scrollIntoView({ block: 'center' }); return null;");
    const image = await app.screenPoint('.mendrel-prosemirror img.mendrel-image');
    await x11('xdotool', ['mousemove', String(image.x), String(image.y)]);
    await x11('xdotool', ['click', '--repeat', '2', '--delay', '80', '1']);
    await waitFor(() => app.execute("return document.querySelector('.image-preview-overlay') !== null;"), { what: 'the image preview' });

    await app.keys('Escape');
    await waitFor(() => app.execute("return document.querySelector('.image-preview-overlay') === null;"), { what: 'the preview to close' });
    await sleep(500);
    assert.equal(await focusMode(), true, 'the Escape that closed the preview also left focus mode');
    assert.equal(await fullscreen(), true);

    await app.keys('Escape');
    await waitFor(async () => !(await fullscreen()), { what: 'the window to leave full screen' });
    assert.equal(await focusMode(), false);
  });

  const resizeWindow = async (width, height) => {
    await app.request('POST', '/window/rect', { width, height });
    await waitForValue(() => app.execute('return [innerWidth, innerHeight];'), [width, height], {
      what: `the window at ${width} × ${height}`,
    });
  };

  // Nothing sticks out of the window, and the title bar's controls and the status bar are whole.
  const assertWhole = async () => {
    const layout = await app.execute(`
      const inside = (selector) => {
        const box = document.querySelector(selector)?.getBoundingClientRect();
        return box !== undefined && box.width > 0 && box.left >= 0 && box.top >= 0 && box.right <= innerWidth + 0.5 && box.bottom <= innerHeight + 0.5;
      };
      return {
        size: [innerWidth, innerHeight],
        overflowX: document.documentElement.scrollWidth > innerWidth,
        overflowY: document.documentElement.scrollHeight > innerHeight,
        controls: [...document.querySelectorAll('.titlebar button')].every((button) => {
          const box = button.getBoundingClientRect();
          return box.right <= innerWidth + 0.5 && box.width > 0;
        }),
        statusbar: inside('.statusbar'),
        editor: inside('.mendrel-prosemirror'),
      };`);
    assert.deepEqual(
      { ...layout, size: undefined },
      { size: undefined, overflowX: false, overflowY: false, controls: true, statusbar: true, editor: true },
      JSON.stringify(layout),
    );
    return layout.size;
  };

  test('the window is whole at 1200 × 780 and at its 960 × 620 minimum, in both themes', async () => {
    assert.deepEqual(await assertWhole(), [1200, 780]);
    await app.screenshot('shell-light-1200x780');

    // A toast, from copying a path in the tree.
    await app.pointerMenuChoice(`.tree-item[data-path="${join(workspace, 'essay.md')}"]`, 'Copy Path');
    await waitFor(() => app.execute("return document.body.textContent.includes('Path Copied');"), { what: 'the toast' });
    await app.screenshot('shell-toast');

    await resizeWindow(960, 620);
    await assertWhole();
    await app.screenshot('shell-light-960x620');

    const dark = await app.invoke('settings_set_theme', { theme: 'dark' });
    assert.equal(dark.ok, true, JSON.stringify(dark));
    await app.reload();
    await waitFor(() => app.execute("return document.documentElement.getAttribute('data-theme') === 'dark' && document.querySelector('.mendrel-prosemirror') !== null;"), {
      what: 'the dark theme with the document',
    });
    await assertWhole();
    await app.screenshot('shell-dark-960x620');
    await resizeWindow(1200, 780);
    await assertWhole();
    await app.screenshot('shell-dark-1200x780');
  });

  test('the page wrote no errors to its console', () => {
    assert.deepEqual(app.pageErrors(), []);
  });
});
