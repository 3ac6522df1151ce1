// The real application: its page, its window, the command channel, the console
// forwarder and the hand-over of a second launch.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  ensureWindowManager,
  freshEnvironment,
  launchDirect,
  startApp,
  stopProcess,
  waitFor,
  x11,
} from './harness.mjs';

describe('the main window', () => {
  let app;
  before(async () => {
    app = await startApp({ env: freshEnvironment('window') });
    await app.waitUntilShown();
  });
  after(() => app?.stop());

  test('shows the page from the embedded table', async () => {
    const page = await app.execute(`return {
      href: location.href,
      script: document.querySelector('script[type="module"]')?.src,
    };`);
    assert.equal(page.href, 'mendrel://localhost/index.html');
    assert.match(page.script, /^mendrel:\/\/localhost\/assets\/index-.+\.js$/);
    // The main script ran: the UI mounted into the entry page's root element.
    await waitFor(() => app.execute("return document.getElementById('root').childElementCount > 0;"), {
      what: 'the UI to mount',
    });
    await app.screenshot('main-window');
  });

  test('is shown undecorated at 1200 x 780', async () => {
    assert.deepEqual((await app.invoke('plugin:window|is_decorated')).value, false);
    assert.deepEqual((await app.invoke('plugin:window|inner_size')).value, { width: 1200, height: 780 });
    const rect = await app.windowRect();
    assert.equal(rect.width, 1200);
    assert.equal(rect.height, 780);
  });

  test('forwards a console call to standard output', async () => {
    await app.execute("console.warn('hello from the page', { n: 1 }); return null;");
    const line = await app.output.waitForLine(/^\[Mendrel Renderer:2\] hello from the page/);
    assert.match(line, /^\[Mendrel Renderer:2\] hello from the page \{"n":1\} \(.+:\d+\)$/);
  });

  test('answers every call: unknown names, refused built-ins, events', async () => {
    assert.deepEqual(await app.invoke('no_such_command'), { ok: false, error: 'Command no_such_command not found' });
    assert.deepEqual(await app.invoke('plugin:window|close'), {
      ok: false,
      error: 'Command plugin:window|close not allowed by ACL',
    });
    const received = await app.request('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        const ipc = window.__MENDREL_IPC__;
        ipc.listen('test:ping', (event) => done(event.payload)).then(
          () => ipc.invoke('plugin:event|emit', { event: 'test:ping', payload: { pong: true } }));`,
      args: [],
    });
    assert.deepEqual(received, { pong: true });
  });

  test('does not navigate away from its own origin', async () => {
    await app.execute("location.href = 'https://example.invalid/'; return null;");
    await sleep(500);
    assert.equal(await app.execute('return location.origin + location.pathname;'), 'mendrel://localhost/index.html');
  });
});

describe('a second launch', () => {
  let wm;
  before(async () => {
    wm = await ensureWindowManager();
  });
  after(() => wm && stopProcess(wm));

  test('ends at once while the first instance brings its window forward', async () => {
    const env = freshEnvironment('second-launch');
    const first = launchDirect({ env });
    try {
      const id = await waitFor(
        async () => (await x11('xdotool', ['search', '--onlyvisible', '--name', '^Mendrel$'])).split('\n')[0],
        { what: 'the first window' },
      );
      await x11('xdotool', ['windowminimize', '--sync', id]);
      const iconic = async () => /Iconic/.test(await x11('xprop', ['-id', id, 'WM_STATE']));
      await waitFor(iconic, { what: 'the window to be minimized' });

      const started = Date.now();
      const second = launchDirect({ env });
      const { code } = await Promise.race([
        second.exited,
        sleep(10_000).then(() => ({ code: 'still running' })),
      ]);
      assert.equal(code, 0, second.output.text);
      assert.ok(Date.now() - started < 10_000);

      await waitFor(async () => !(await iconic()), { what: 'the window to come forward' });
      assert.equal(first.exitCode, null, 'the first instance keeps running');
    } finally {
      await stopProcess(first);
    }
  });
});
