// The updater against a release feed stand-in on 127.0.0.1: the automatic check at start
// finds a newer release and downloads its package. A verified AppImage is started from the
// About page's "Restart to Update" after the unsaved tab was saved, and the app ends with
// code 0; a package that does not match its published digest is never offered.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { BINARY, PYTHON, ROOT, freshEnvironment, startApp, stopProcess, waitFor, x11 } from './harness.mjs';

// The stand-in of tests/updater: PUT /feed and /files/{name}, GET /feed and /files/{name}.
async function startFeed() {
  const child = spawn(PYTHON, [join(ROOT, 'tests/updater/feed_stand_in.py')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise((done, reject) => {
    createInterface({ input: child.stdout }).once('line', done);
    setTimeout(() => reject(new Error('the feed stand-in did not start')), 10_000).unref();
  });
  const origin = `http://127.0.0.1:${line.trim()}`;
  const put = async (path, body) => {
    const response = await fetch(`${origin}${path}`, { method: 'PUT', body, signal: AbortSignal.timeout(10_000) });
    assert.equal(response.status, 204);
  };
  return { child, origin, put };
}

// An environment whose feed is the stand-in, which the test-seam program may reach over http.
function feedEnvironment(name, feed) {
  const env = freshEnvironment(name, { MENDREL_UPDATE_RELEASE_API_URL: `${feed.origin}/feed` });
  env.MENDREL_TEST_REMOTE_ENDPOINTS = join(env.HOME, 'endpoints.json');
  writeFileSync(env.MENDREL_TEST_REMOTE_ENDPOINTS, JSON.stringify({ allowLoopback: true }));
  return env;
}

// A release 0.3.0 offering one package, with `digest` published for it.
async function publish(feed, name, bytes, digest = createHash('sha256').update(bytes).digest('hex')) {
  await feed.put(`/files/${encodeURIComponent(name)}`, bytes);
  const release = {
    tag_name: 'v0.3.0',
    name: 'Mendrel 0.3.0',
    html_url: 'https://example.test/releases/0.3.0',
    assets: [{ name, browser_download_url: `${feed.origin}/files/${encodeURIComponent(name)}`, size: bytes.length, digest: `sha256:${digest}` }],
  };
  await feed.put('/feed', JSON.stringify({ status: 200, body: JSON.stringify(release) }));
}

// Runs the app and writes its exit code to `codeFile` once it ends.
function exitRecorder(home) {
  const script = join(home, 'run-and-record.sh');
  const codeFile = join(home, 'exit-code');
  writeFileSync(script, `#!/bin/sh\n'${BINARY}' "$@"\necho $? > '${codeFile}'\n`);
  chmodSync(script, 0o755);
  return { script, codeFile };
}

async function openAboutPage(app) {
  await app.clickByText('.sidebar-footer .nav-btn', '');
  await app.clickByText('.settings-nav-item', 'About');
}

const bannerText = (app) => app.execute("return document.querySelector('.settings-update-banner')?.innerText ?? null;");

describe('restarting into a verified update', () => {
  let feed;
  let app;
  let env;
  let recorder;
  let workspace;
  const ranMarker = () => join(env.HOME, 'appimage-ran');
  before(async () => {
    feed = await startFeed();
    env = feedEnvironment('updater-restart', feed);
    workspace = join(env.HOME, 'Notes');
    mkdirSync(workspace, { recursive: true });
    writeFileSync(join(workspace, 'draft.md'), '# Draft\n\nFirst line.\n');
    await publish(feed, 'Mendrel 0.3.0 (x86_64).AppImage', `#!/bin/sh\nprintf '%s' "$0" > '${ranMarker()}'\n`);
    recorder = exitRecorder(env.HOME);
    app = await startApp({ env, launcher: recorder.script });
    await app.waitUntilShown();
    assert.equal((await app.invoke('settings_set_auto_save', { enabled: false })).ok, true);
    await app.addWorkspaceFolder(workspace);
  });
  after(async () => {
    await app?.stop();
    if (feed) await stopProcess(feed.child);
  });

  test('saves the unsaved tab, starts the package and ends with code 0', async () => {
    // The saved bytes are checked: the text is typed in the source editor.
    await app.showSource();
    await waitFor(async () => (await app.execute("return document.querySelector('.mendrel-source-textarea')?.textContent ?? '';")).includes('First line.'), {
      what: 'the document',
    });
    await app.pointerClick(await app.screenPoint('.mendrel-source-textarea', { x: 0.05, y: 0.1 }));
    await app.keys('ctrl+End');
    await x11('xdotool', ['type', '--delay', '60', 'Typed before the update.']);
    await waitFor(() => app.execute("return document.querySelector('.editor-tab.active .editor-tab-dirty')?.classList.contains('is-dirty') ?? false;"), {
      what: 'the tab to show unsaved text',
    });

    await openAboutPage(app);
    await waitFor(async () => (await bannerText(app))?.includes('Mendrel 0.3.0 is ready to install.'), { what: 'the downloaded update in the banner' });
    await app.screenshot('updater-ready');
    assert.equal(existsSync(ranMarker()), false);
    await app.pointerClick(await app.screenPoint('.settings-update-banner .button-primary'));

    const code = await waitFor(() => existsSync(recorder.codeFile) && readFileSync(recorder.codeFile, 'utf8').trim(), {
      what: 'the app to end',
    });
    assert.equal(code, '0');
    assert.equal(readFileSync(join(workspace, 'draft.md'), 'utf8'), '# Draft\n\nFirst line.\nTyped before the update.');
    const installer = join(env.XDG_DATA_HOME, 'app.mendrel.desktop', 'updates', 'Mendrel 0.3.0 (x86_64).AppImage');
    assert.equal(await waitFor(() => existsSync(ranMarker()) && readFileSync(ranMarker(), 'utf8'), { what: 'the package to run' }), installer);
  });
});

describe('a package that does not match its digest', () => {
  let feed;
  let app;
  let env;
  before(async () => {
    feed = await startFeed();
    env = feedEnvironment('updater-mismatch', feed);
    await publish(feed, 'mendrel_0.3.0_amd64.deb', 'not the published package', createHash('sha256').update('the published package').digest('hex'));
    app = await startApp({ env });
    await app.waitUntilShown();
  });
  after(async () => {
    await app?.stop();
    if (feed) await stopProcess(feed.child);
  });

  test('is refused, removed and never offered for a restart', async () => {
    await openAboutPage(app);
    const hint = await waitFor(() => app.execute("return document.querySelector('.settings-panel-hint')?.textContent ?? null;"), {
      what: 'the About page to tell why',
    });
    assert.equal(hint, 'Update status is unavailable: The downloaded update installer does not match its published SHA-256 digest.');
    await app.screenshot('updater-refused');
    assert.equal(await bannerText(app), null);
    const installed = await app.invoke('app_install_update');
    assert.deepEqual(installed, { ok: false, error: 'No downloaded update is ready to install.' });
    const updates = join(env.XDG_DATA_HOME, 'app.mendrel.desktop', 'updates');
    assert.equal(existsSync(join(updates, 'mendrel_0.3.0_amd64.deb')), false);
    assert.equal(existsSync(join(updates, 'mendrel_0.3.0_amd64.deb.part')), false);
  });
});
