// Shell settings through the settings window: the theme repaints the page, the language
// relabels it, and both come back after a restart with the same profile.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp, waitFor } from './harness.mjs';

describe('shell settings', () => {
  let app;
  let env;
  before(async () => {
    env = freshEnvironment('shell-settings');
    app = await startApp({ env });
    await app.waitUntilShown();
  });
  after(() => app?.stop());

  // WebDriver's own click can hang on these buttons under Xvfb; the DOM click runs the same handler.
  const click = (selector) =>
    waitFor(() => app.execute('const node = document.querySelector(arguments[0]); node?.click(); return node !== null;', [selector]), {
      what: selector,
    });
  // A native <select> list cannot be driven by clicks here: set the value and fire the page's change event.
  const choose = (label, value) =>
    app.execute(
      `const select = document.querySelector('select[aria-label="' + arguments[0] + '"]');
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, arguments[1]);
       select.dispatchEvent(new Event('change', { bubbles: true }));
       return null;`,
      [label, value],
    );
  const page = () =>
    app.execute(`return {
      theme: document.documentElement.getAttribute('data-theme'),
      background: getComputedStyle(document.body).backgroundColor,
      settingsLabel: document.querySelector('.sidebar-footer .nav-btn span')?.textContent ?? null,
    };`);
  const openAppearance = async () => {
    await click('.sidebar-footer .nav-btn');
    await click('.settings-nav-item:nth-of-type(2)');
    await waitFor(() => app.execute("return document.querySelector('select.appearance-select') !== null;"), {
      what: 'the appearance page',
    });
  };

  test('the theme switch repaints the page', async () => {
    const light = await page();
    assert.equal(light.theme, 'light');
    await openAppearance();
    await app.screenshot('shell-settings-window-light');
    await choose('Theme', 'dark');
    await waitFor(async () => (await page()).theme === 'dark', { what: 'data-theme to become dark' });
    const dark = await page();
    assert.notEqual(dark.background, light.background);
  });

  test('the language switch relabels the shell', async () => {
    assert.equal((await page()).settingsLabel, 'Settings');
    await choose('Language', 'zh-CN');
    await waitFor(async () => (await page()).settingsLabel === '设置', { what: 'the sidebar label in zh-CN' });
    assert.equal(await app.execute("return document.documentElement.getAttribute('lang');"), 'zh-CN');
    await click('.settings-close-btn');
    await waitFor(async () => !(await app.execute("return document.querySelector('.settings-window') !== null;")), {
      what: 'the settings window to close',
    });
    await app.screenshot('shell-settings-dark');
  });

  test('theme and language survive a restart', async () => {
    const before = await page();
    await app.stop();
    app = await startApp({ env });
    await app.waitUntilShown();
    await waitFor(async () => (await page()).settingsLabel === '设置', { what: 'the zh-CN label after restart' });
    const after = await page();
    assert.equal(after.theme, 'dark');
    assert.equal(after.background, before.background);
  });
});
