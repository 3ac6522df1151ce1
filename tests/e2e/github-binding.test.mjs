// GitHub binding and version commits end to end: the test-seam app binds an account
// through the device flow against a GitHub stand-in on 127.0.0.1 while the window keeps
// answering, then a document saved with the keyboard is committed to the stand-in's
// repository, where git itself reads it back. The token shows nowhere.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { folderBytes, freshEnvironment, recordOpenedLinks, startApp, startStandIn, stopProcess, waitFor, x11 } from './harness.mjs';

const TOKEN = 'gho_e2e_stand_in_token_4c7d21';

describe('GitHub binding and version commits', () => {
  let app;
  let env;
  let standIn;
  let workspace;
  let opened;
  let bare;
  const git = (...args) => execFileSync('git', ['-C', bare, ...args], { encoding: 'utf8' }).trim();

  before(async () => {
    env = freshEnvironment('github-binding', { MENDREL_GITHUB_CLIENT_ID: 'Iv1.e2e-stand-in' });
    opened = recordOpenedLinks(env);
    const scriptFile = join(env.HOME, 'github-script.json');
    const reposDir = join(env.HOME, 'github-repos');
    bare = join(reposDir, 'octocat', 'mendrel-version-manager.git');
    writeFileSync(scriptFile, '{}');
    standIn = await startStandIn('github/github_stand_in.py', [scriptFile, reposDir]);
    const device = {
      device_code: 'device-e2e',
      user_code: 'WDJB-MJHT',
      verification_uri: `${standIn.origin}/login/device`,
      expires_in: 900,
      interval: 1,
    };
    const json = (status, body, headers = {}) => ({ status, json: body, headers });
    writeFileSync(
      scriptFile,
      JSON.stringify({
        token: TOKEN,
        login: 'octocat',
        'POST /login/device/code': [json(200, device)],
        'POST /login/oauth/access_token': [
          json(200, { error: 'authorization_pending' }),
          json(200, { error: 'authorization_pending' }),
          json(200, { access_token: TOKEN, token_type: 'bearer', scope: 'repo' }),
        ],
        'GET /user': [json(200, { id: 583231, login: 'octocat', name: 'The Octocat' }, { 'X-OAuth-Scopes': 'repo, read:user' })],
      }),
    );
    env.MENDREL_TEST_REMOTE_ENDPOINTS = join(env.HOME, 'endpoints.json');
    writeFileSync(env.MENDREL_TEST_REMOTE_ENDPOINTS, JSON.stringify({ githubApiOrigin: standIn.origin, githubWebOrigin: standIn.origin }));

    workspace = join(env.HOME, 'Notes');
    mkdirSync(workspace, { recursive: true });
    writeFileSync(join(workspace, 'Plan.md'), '# Plan\n');
    app = await startApp({ env });
    await app.waitUntilShown();
    assert.ok((await app.invoke('workspace_add_folders', { folderPaths: [workspace] })).ok);
    assert.ok((await app.invoke('settings_set_auto_save', { enabled: false })).ok);
    await app.reload();
  });
  after(async () => {
    await app?.stop();
    if (standIn) {
      standIn.child.stdin.end();
      await stopProcess(standIn.child);
    }
  });

  const call = async (path, ...args) => {
    const answer = await app.bridge(path, ...args);
    assert.equal(answer.ok, true, `${path}: ${answer.error}`);
    return answer.value;
  };

  test('binding completes through the device flow while the window keeps answering', async () => {
    const unbound = await call('github.getStatus');
    assert.deepEqual(unbound, {
      account: null,
      configured: true,
      connected: false,
      hasVersionManagementScope: false,
      requiresRebindForVersionManagement: false,
      scopes: [],
    });
    const refused = await app.bridge('github.openVerificationUrl', 'https://example.com/login/device');
    assert.deepEqual(refused, { ok: false, error: 'Only the GitHub device verification URL can be opened.' });

    const started = await call('github.startBinding');
    assert.equal(started.userCode, 'WDJB-MJHT');
    assert.equal(started.scope, 'repo');
    assert.equal(started.interval, 1);
    await waitFor(() => opened().includes(`${standIn.origin}/login/device`), { what: 'the verification page opened' });

    // Polling takes seconds; the page is not held meanwhile.
    await app.execute(
      `window.__binding = window.mendrel.github.completeBinding(arguments[0]).then(
         (value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
       window.__bindingDone = null;
       window.__binding.then((answer) => { window.__bindingDone = answer; });
       return null;`,
      [started.sessionId],
    );
    const info = await app.bridge('app.getInfo');
    assert.equal(info.ok, true);
    assert.equal(await app.execute('return window.__bindingDone;'), null, 'the binding answered before its polls');

    const answer = await waitFor(() => app.execute('return window.__bindingDone;'), { what: 'the binding', timeoutMs: 30_000 });
    assert.equal(answer.ok, true, answer.error);
    assert.equal(answer.value.connected, true);
    assert.equal(answer.value.hasVersionManagementScope, true);
    assert.equal(answer.value.account.login, 'octocat');
    assert.equal(answer.value.account.name, 'The Octocat');
    assert.deepEqual(answer.value.scopes, ['repo', 'read:user']);
    assert.equal(JSON.stringify(answer).includes(TOKEN), false);

    const again = await app.bridge('github.completeBinding', started.sessionId);
    assert.deepEqual(again, { ok: false, error: 'GitHub binding session is no longer available.' });
    await app.screenshot('github-bound');
  });

  test('a saved document is committed to the private repository, as git shows', async () => {
    const file = join(workspace, 'Plan.md');
    // The saved bytes are checked, so the document is shown in the source editor.
    const sourceText = async () => {
      if (await app.execute("return !document.querySelector('.mendrel-source-textarea') && !!document.querySelector('.mendrel-prosemirror');")) {
        await app.showSource();
      }
      return app.execute("return document.querySelector('.mendrel-source-textarea')?.textContent ?? null;");
    };
    await waitFor(async () => (await sourceText())?.includes('# Plan'), { what: 'the document' });
    await app.pointerClick(await app.screenPoint('.mendrel-source-textarea', { x: 0.05, y: 0.1 }));
    await app.keys('ctrl+End');
    await x11('xdotool', ['type', '--delay', '60', 'Ship it.']);
    await app.keys('ctrl+s');
    await waitFor(() => readFileSync(file, 'utf8') === '# Plan\nShip it.', { what: 'the save' });

    const result = await call('versionManager.commitAndPush', '  First version  ');
    assert.equal(result.pushed, true);
    assert.equal(result.status.repository.owner, 'octocat');
    assert.equal(result.status.repository.private, true);
    assert.equal(result.status.pendingChangeCount, 0);
    assert.equal(git('rev-parse', 'main'), result.commitOid);
    assert.equal(git('log', '--format=%s', 'main'), 'First version');
    const files = git('ls-tree', '-r', '--name-only', 'main').split('\n');
    const plan = files.find((path) => path.endsWith('/files/Plan.md'));
    assert.match(plan, /^workspaces\/Notes-[0-9a-f]{8}\/files\/Plan\.md$/);
    assert.equal(git('show', `main:${plan}`), '# Plan\nShip it.');
    assert.ok(files.includes(plan.replace('/files/Plan.md', '/manifest.json')));
    git('fsck', '--strict');

    const nothing = await call('versionManager.commitAndPush', '');
    assert.equal(nothing.pushed, false);
    assert.equal(git('rev-list', '--count', 'main'), '1');

    // The token lives in the keyring only: not in the data folder, the output or any answer.
    assert.equal(folderBytes(env.XDG_DATA_HOME).includes(TOKEN), false);
    assert.equal(app.output.text.includes(TOKEN), false);
    await app.screenshot('github-committed');
  });
});
