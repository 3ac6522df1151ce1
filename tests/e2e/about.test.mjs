// The About page and the application icon: one product site behind every link of the
// page, and the icon from resources/ in the page and on the window.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp, waitFor, x11 } from './harness.mjs';

// A default handler for web links that records what it is given.
function recordOpenedLinks(env) {
  const record = join(env.HOME, 'opened.txt');
  const recorder = join(env.HOME, 'record-opened.sh');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(recorder, 0o755);
  const applications = join(env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, 'e2e-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n`,
  );
  const defaults = '[Default Applications]\nx-scheme-handler/https=e2e-opener.desktop\nx-scheme-handler/http=e2e-opener.desktop\n';
  writeFileSync(join(env.XDG_CONFIG_HOME, 'mimeapps.list'), defaults);
  writeFileSync(join(applications, 'mimeapps.list'), defaults);
  return () => (existsSync(record) ? readFileSync(record, 'utf8').trim().split('\n') : []);
}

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
