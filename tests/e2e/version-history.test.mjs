// Version history on this machine: a document saved in the app is copied into the shadow
// tree beside the database and listed as added; once committed, nothing is pending however
// often the status is read; hostile committed paths never show; a name a Windows checkout
// cannot hold is not versioned, and the save still stands.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp, waitFor, x11 } from './harness.mjs';

const sha256 = (path) => createHash('sha256').update(readFileSync(path)).digest('hex');
// The source editor's text: the saved bytes are checked, so documents are shown in the source
// editor (they open in the rendered one).
async function editorText(app) {
  if (await app.execute("return !document.querySelector('.mendrel-source-textarea') && !!document.querySelector('.mendrel-prosemirror');")) {
    await app.showSource();
  }
  return app.execute("return document.querySelector('.mendrel-source-textarea')?.textContent ?? null;");
}

async function invokeOk(app, command, args = {}) {
  const answer = await app.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer)}`);
  return answer.value;
}

// Types at the end of the open document with the real keyboard and saves with Ctrl+S.
async function typeAndSave(app, file, text) {
  await app.pointerClick(await app.screenPoint('.mendrel-source-textarea', { x: 0.05, y: 0.1 }));
  await app.keys('ctrl+End');
  await x11('xdotool', ['type', '--delay', '60', text]);
  await waitFor(async () => (await editorText(app))?.endsWith(text), { what: `"${text}" in the editor` });
  await app.keys('ctrl+s');
  await waitFor(() => readFileSync(file, 'utf8').endsWith(text), { what: `the save of ${file}` });
}

describe('version history on this machine', () => {
  let app;
  let env;
  let workspace;
  let versionManager;
  before(async () => {
    env = freshEnvironment('version-history');
    workspace = join(env.HOME, 'Café Notes');
    mkdirSync(workspace, { recursive: true });
    writeFileSync(join(workspace, 'Plan.md'), '# Plan\n');
    writeFileSync(join(workspace, 'Q1:Q2.md'), '# Quarters\n');
    versionManager = join(env.XDG_DATA_HOME, 'app.mendrel.desktop', 'version-manager');
    app = await startApp({ env });
    await app.waitUntilShown();
    assert.ok(await app.invoke('workspace_add_folders', { folderPaths: [workspace] }));
    await invokeOk(app, 'settings_set_auto_save', { enabled: false });
    await app.reload();
  });
  after(() => app?.stop());

  test('a saved document lands in the shadow tree and is listed as added', async () => {
    const file = join(workspace, 'Plan.md');
    await waitFor(async () => (await editorText(app))?.includes('# Plan'), { what: 'the first document' });
    await typeAndSave(app, file, ' Ship it.');

    const workspaces = join(versionManager, 'repo', 'workspaces');
    await waitFor(() => {
      try {
        return readdirSync(workspaces).length === 1;
      } catch {
        return false;
      }
    }, { what: 'the shadow tree' });
    const [prefix] = readdirSync(workspaces);
    assert.match(prefix, /^Cafe-Notes-[0-9a-f]{8}$/);
    assert.equal(readFileSync(join(workspaces, prefix, 'files', 'Plan.md'), 'utf8'), '# Plan\n Ship it.');

    const changes = await invokeOk(app, 'version_manager_list_managed_changes');
    assert.deepEqual(changes, [
      {
        filePath: file,
        kind: 'added',
        relativePath: 'Plan.md',
        shadowPath: `workspaces/${prefix}/files/Plan.md`,
        workspaceFolderId: changes[0].workspaceFolderId,
      },
      {
        filePath: '',
        kind: 'added',
        relativePath: 'manifest.json',
        shadowPath: `workspaces/${prefix}/manifest.json`,
        workspaceFolderId: changes[0].workspaceFolderId,
      },
    ]);
    const status = await invokeOk(app, 'version_manager_get_status');
    assert.equal(status.pendingChangeCount, 2);
    assert.equal(status.managedFileCount, 1);
    assert.equal(status.shadowRepositoryReady, true);
    assert.deepEqual(status.workspaceConfigs.map((config) => config.displayName), ['Café Notes']);
    await app.screenshot('version-history-saved');
  });

  test('after a commit nothing is pending, however often the status is read', async () => {
    const [prefix] = readdirSync(join(versionManager, 'repo', 'workspaces'));
    const repo = join(versionManager, 'repo');
    const committed = {};
    for (const path of [`workspaces/${prefix}/files/Plan.md`, `workspaces/${prefix}/manifest.json`]) {
      committed[path] = sha256(join(repo, path));
    }
    // Hostile paths an edited state file may hold: the listing never reaches outside the tree.
    writeFileSync(join(env.HOME, 'outside.md'), 'not ours');
    const hostile = ['../../../../outside.md', join(env.HOME, 'outside.md'), 'workspaces//x.md'];
    for (const path of hostile) committed[path] = '0'.repeat(64);
    writeFileSync(join(versionManager, 'version-state.json'), JSON.stringify({ committed_files: committed }));

    for (let read = 0; read < 3; read += 1) {
      const status = await invokeOk(app, 'version_manager_get_status');
      assert.deepEqual(status.changes, [], `read ${read}: ${JSON.stringify(status.changes)}`);
    }
    assert.deepEqual(await invokeOk(app, 'version_manager_list_managed_changes'), []);
  });

  test('a name a Windows checkout cannot hold is not versioned, and its save stands', async () => {
    const file = join(workspace, 'Q1:Q2.md');
    await app.pointerClick(await app.screenPoint(`.tree-item[data-path="${file}"]`));
    await waitFor(async () => (await editorText(app))?.includes('# Quarters'), { what: 'the second document' });
    await typeAndSave(app, file, ' Done.');
    await app.output.waitForLine(
      /Mendrel version sync failed after saving markdown: The path Q1:Q2\.md cannot be kept in the version repository\./,
    );
    const toasts = await app.execute("return [...document.querySelectorAll('.toast-title')].map((node) => node.textContent);");
    assert.ok(!toasts.includes('Save Failed'), JSON.stringify(toasts));
    const status = await invokeOk(app, 'version_manager_get_status');
    assert.equal(status.managedFileCount, 1);
    assert.deepEqual(status.changes, []);
  });
});
