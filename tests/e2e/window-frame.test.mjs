// The frameless window behaves like any desktop window under a window manager: its edges
// and corners resize it with the real pointer, and a double-click on the title bar
// toggles maximize.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { ensureWindowManager, freshEnvironment, startApp, stopProcess, waitFor, x11 } from './harness.mjs';

describe('the window frame by hand', () => {
  let wm;
  let app;
  before(async () => {
    wm = await ensureWindowManager();
    app = await startApp({ env: freshEnvironment('window-frame') });
    await app.waitUntilShown();
  });
  after(async () => {
    await app?.stop();
    if (wm) await stopProcess(wm);
  });

  const geometry = async () => {
    const text = await x11('xdotool', ['getwindowgeometry', '--shell', await app.windowId()]);
    const at = (name) => Number(new RegExp(`^${name}=(-?\\d+)$`, 'm').exec(text)[1]);
    return { x: at('X'), y: at('Y'), width: at('WIDTH'), height: at('HEIGHT') };
  };
  const maximized = () => app.execute('return window.mendrel.windowControls.isMaximized();');
  // The window's size as the page has laid itself out for it.
  const settled = async () => {
    const now = await geometry();
    const page = await app.execute('return [innerWidth, innerHeight];');
    return page[0] === now.width && page[1] === now.height ? now : null;
  };
  const settledGeometry = () => waitFor(settled, { what: 'the page laid out for the window', timeoutMs: 10_000 });

  // Presses at `from`, lets the shell hand the press to the window manager (the page's call
  // has answered), then moves to `to` in steps and releases there.
  const edgeDrag = async (from, to) => {
    await app.execute(`window.__pressHandedOver = false;
      const controls = window.mendrel.windowControls;
      if (!controls.__observed) {
        const start = controls.startResizing;
        controls.startResizing = (edge) => start(edge).finally(() => { window.__pressHandedOver = true; });
        controls.__observed = true;
      }
      return null;`);
    await x11('xdotool', ['mousemove', String(from.x), String(from.y), 'mousedown', '1']);
    await waitFor(() => app.execute('return window.__pressHandedOver;'), { what: 'the press handed to the window manager' });
    for (let step = 1; step <= 10; step++) {
      const x = Math.round(from.x + ((to.x - from.x) * step) / 10);
      const y = Math.round(from.y + ((to.y - from.y) * step) / 10);
      await x11('xdotool', ['mousemove', String(x), String(y)]);
    }
    await x11('xdotool', ['mouseup', '1']);
  };

  // Each case presses one pixel inside an edge or corner and drags outwards by (dx, dy).
  const cases = [
    { edge: 'bottom-right corner', at: (g) => ({ x: g.x + g.width - 2, y: g.y + g.height - 2 }), dx: 90, dy: 60 },
    { edge: 'left edge', at: (g) => ({ x: g.x + 1, y: g.y + g.height / 2 }), dx: -70, dy: 0 },
    { edge: 'top edge', at: (g) => ({ x: g.x + g.width / 2, y: g.y + 1 }), dx: 0, dy: -50 },
  ];
  for (const { edge, at, dx, dy } of cases) {
    test(`dragging the ${edge} resizes the window`, async () => {
      const before = await settledGeometry();
      const from = at(before);
      const point = { x: Math.round(from.x), y: Math.round(from.y) };
      await edgeDrag(point, { x: point.x + dx, y: point.y + dy });
      const grown = await waitFor(
        async () => {
          const now = await geometry();
          return now.width - before.width >= Math.abs(dx) - 8 && now.height - before.height >= Math.abs(dy) - 8 ? now : null;
        },
        { what: `the window to grow from its ${edge}`, timeoutMs: 5_000 },
      );
      // Dragging a left or top edge keeps the opposite edge where it was.
      assert.ok(Math.abs(grown.x + grown.width - (before.x + before.width)) <= 8 || dx >= 0);
      assert.ok(Math.abs(grown.y + grown.height - (before.y + before.height)) <= 8 || dy >= 0);
      assert.equal(await maximized(), false);
    });
  }

  test('dragging the title bar moves the window', async () => {
    const before = await settledGeometry();
    const from = await app.screenPoint('.titlebar-content', { x: 0.6, y: 0.5 });
    await x11('xdotool', ['mousemove', String(from.x), String(from.y), 'mousedown', '1']);
    // Past the few pixels that tell a drag from a click, then time for the shell to take over.
    await x11('xdotool', ['mousemove', String(from.x + 10), String(from.y + 5)]);
    await new Promise((done) => setTimeout(done, 1000));
    for (let step = 1; step <= 10; step++) {
      await x11('xdotool', ['mousemove', String(from.x + 10 + 7 * step), String(from.y + 5 + 4 * step)]);
    }
    await x11('xdotool', ['mouseup', '1']);
    const moved = await waitFor(
      async () => {
        const now = await geometry();
        return now.x - before.x >= 60 && now.y - before.y >= 30 ? now : null;
      },
      { what: 'the window to follow the pointer', timeoutMs: 5_000 },
    );
    assert.deepEqual([moved.width, moved.height], [before.width, before.height]);
  });

  test('a double-click on the title bar maximizes the window, and another restores it', async () => {
    const doubleClick = async () => {
      await settledGeometry();
      const point = await app.screenPoint('.titlebar-content', { x: 0.6, y: 0.5 });
      await x11('xdotool', ['mousemove', String(point.x), String(point.y)]);
      await x11('xdotool', ['click', '--repeat', '2', '--delay', '80', '1']);
    };
    await doubleClick();
    await waitFor(maximized, { what: 'the window to be maximized', timeoutMs: 5_000 });
    const full = await geometry();
    assert.ok(full.width >= 1900, JSON.stringify(full));
    await app.screenshot('window-frame-maximized');
    await doubleClick();
    await waitFor(async () => !(await maximized()), { what: 'the window to be restored', timeoutMs: 5_000 });
  });
});
