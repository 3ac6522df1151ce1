// Workspace commands from the real page, with input the UI itself never sends: a
// workspace folder as the entry to change, a folder with a Markdown name, names
// padded with vertical tabs, and asset bytes out of range.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp } from './harness.mjs';

describe('workspace commands from the page', () => {
  let app;
  let workspace;
  let other;
  before(async () => {
    const env = freshEnvironment('workspace-commands');
    workspace = join(env.HOME, 'Notes');
    other = join(env.HOME, 'Other');
    mkdirSync(join(workspace, 'x.md'), { recursive: true });
    mkdirSync(other, { recursive: true });
    writeFileSync(join(workspace, 'essay.md'), '# Essay\n');
    app = await startApp({ env });
    await app.waitUntilShown();
    const added = await app.invoke('workspace_add_folders', { folderPaths: [workspace, other] });
    assert.equal(added.ok, true, JSON.stringify(added));
  });
  after(() => app?.stop());

  test('a workspace folder itself is never renamed, moved, duplicated or deleted', async () => {
    const refused =
      'A workspace folder cannot be renamed, moved, duplicated or deleted. Remove it from the workspace instead.';
    for (const [method, ...args] of [
      ['workspace.renameEntry', workspace, 'Renamed'],
      ['workspace.duplicateEntry', workspace],
      ['workspace.deleteEntry', workspace],
      ['workspace.pasteEntry', workspace, other, 'cut'],
    ]) {
      assert.deepEqual(await app.bridge(method, ...args), { ok: false, error: refused }, method);
    }
    assert.equal(readFileSync(join(workspace, 'essay.md'), 'utf8'), '# Essay\n');
    assert.deepEqual(readdirSync(join(workspace, '..')).filter((name) => name.startsWith('Notes')), ['Notes']);
    assert.deepEqual(readdirSync(other), []);
    const tree = (await app.bridge('workspace.get')).value.tree;
    assert.deepEqual(tree.map((node) => node.name), ['Notes', 'Other']);
  });

  test('a folder with a Markdown name is no document', async () => {
    const folder = join(workspace, 'x.md');
    assert.deepEqual(await app.bridge('workspace.readMarkdown', folder), {
      ok: false,
      error: 'The selected file is not an allowed markdown file.',
    });
    assert.deepEqual(await app.bridge('workspace.saveMarkdown', folder, 'text'), {
      ok: false,
      error: 'Only markdown files can be saved.',
    });
    assert.deepEqual(readdirSync(folder), []);
  });

  test('vertical tabs around a name are trimmed like other white space', async () => {
    const created = await app.bridge('workspace.createEntry', workspace, 'file', '\vplan\v');
    assert.equal(created.ok, true, JSON.stringify(created));
    assert.equal(created.value.path, join(workspace, 'plan.md'));
  });

  test('a provenance snapshot nests at most 127 levels', async () => {
    const snapshot = (depth) => ({
      documentKey: '\vkey\v',
      documentPath: join(workspace, 'essay.md'),
      workspaceFolderId: 'w',
      markdownHash: 'h',
      snapshotJson: '['.repeat(depth) + ']'.repeat(depth),
      workspaceType: 'filesystem',
    });
    const deepest = await app.bridge('workspace.saveProvenance', snapshot(127));
    assert.equal(deepest.value?.documentKey, 'key', JSON.stringify(deepest));
    assert.deepEqual(await app.bridge('workspace.saveProvenance', snapshot(128)), {
      ok: false,
      error: 'recursion limit exceeded at line 1 column 128',
    });
  });

  test('asset bytes out of range reach the native side as given and are refused', async () => {
    const document = join(workspace, 'essay.md');
    for (const bad of [256, -1, 1.5]) {
      const saved = await app.bridge('workspace.saveAsset', document, { fileName: 'p.png', mimeType: 'image/png', data: [1, bad] });
      assert.deepEqual(saved, { ok: false, error: 'Invalid asset payload.' }, String(bad));
    }
    assert.equal(existsSync(join(workspace, 'essay.assets')), false);
    const good = await app.bridge('workspace.saveAsset', document, { fileName: 'p.png', mimeType: 'image/png', data: [1, 255] });
    assert.equal(good.value?.byteSize, 2, JSON.stringify(good));
  });
});
