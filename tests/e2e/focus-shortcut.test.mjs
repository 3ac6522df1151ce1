// The system-wide focus shortcut brings the main window forward, and follows its setting.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { ensureWindowManager, freshEnvironment, startApp, stopProcess, waitFor, x11 } from './harness.mjs';

describe('the focus shortcut', () => {
  let wm;
  let app;
  let windowId;
  before(async () => {
    wm = await ensureWindowManager();
    app = await startApp({ env: freshEnvironment('focus-shortcut') });
    await app.waitUntilShown();
    windowId = await app.windowId();
  });
  after(async () => {
    await app?.stop();
    if (wm) await stopProcess(wm);
  });

  const iconic = async () => /Iconic/.test(await x11('xprop', ['-id', windowId, 'WM_STATE']));
  const minimize = async () => {
    await x11('xdotool', ['windowminimize', '--sync', windowId]);
    await waitFor(iconic, { what: 'the window to be minimized' });
  };

  test('the stored chord raises the minimized window', async () => {
    await minimize();
    await x11('xdotool', ['key', 'ctrl+q']);
    await waitFor(async () => !(await iconic()), { what: 'the window to come forward' });
  });

  test('a changed chord takes over and the old one is released', async () => {
    const current = await app.invoke('settings_get_shortcut_settings');
    assert.equal(current.ok, true, JSON.stringify(current));
    const changed = await app.invoke('settings_set_shortcut_settings', {
      settings: { ...current.value, focusMendrel: 'Ctrl+Alt+K' },
    });
    assert.equal(changed.ok, true, JSON.stringify(changed));

    await minimize();
    await x11('xdotool', ['key', 'ctrl+q']);
    await sleep(800);
    assert.equal(await iconic(), true, 'the old chord does nothing');
    await x11('xdotool', ['key', 'ctrl+alt+k']);
    await waitFor(async () => !(await iconic()), { what: 'the window to come forward' });
  });
});
