// The About page and the application icon: one product site behind every link of the
// page, and the icon from resources/ in the page and on the window.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, recordOpenedLinks, startApp, waitFor, x11 } from './harness.mjs';

describe('the About page', () => {
  let app;
  let opened;
  before(async () => {
    const env = freshEnvironment('about');
    opened = recordOpenedLinks(env);
    app = await startApp({ env });
    await app.waitUntilShown();
  });
  after(() => app?.stop());

  const click = (selector, text) => app.clickByText(selector, text);

  test('Website, Learn More and Send Feedback lead to one product site', async () => {
    await click('.sidebar-footer .nav-btn', '');
    await click('.settings-nav-item', 'About');
    const website = await waitFor(() => app.execute("return document.querySelector('.about-info-cell.wide .link-button')?.textContent.trim() || null;"), {
      what: 'the Website link',
    });
    await click('.about-info-cell .link-button', 'Learn More');
    await click('.about-info-cell.wide .link-button', website);
    await click('.about-action-row', 'Send Feedback');
    const links = await waitFor(() => (opened().length === 3 ? opened().sort() : null), { what: 'three opened links' });
    const href = (url) => new URL(url).href;
    assert.deepEqual(links.map(href), [website, website, `${website}/feedback`].map(href).sort());
    assert.match(website, /^https:\/\//);
    await app.screenshot('about-page');
  });

  test('the page and the window show the application icon', async () => {
    const logo = await app.execute("return document.querySelector('.about-logo')?.getAttribute('src') ?? null;");
    assert.equal(logo, `data:image/png;base64,${readFileSync(new URL('../../resources/icon.png', import.meta.url)).toString('base64')}`);
    const icon = await x11('xprop', ['-id', await app.windowId(), '_NET_WM_ICON']);
    const sizes = [...icon.matchAll(/Icon \((\d+) x (\d+)\)/g)].map((match) => Number(match[1]));
    assert.deepEqual(sizes.sort((a, b) => a - b), [16, 32, 48, 64, 128]);
  });
});
