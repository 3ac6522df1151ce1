// The agent's file tools through the real app: a model stand-in asks for tool calls, the
// turn runs them in the workspace, the files change on disk (or in the database), the
// tree follows, and the paths that would leave the workspace are refused.
import assert from 'node:assert/strict';
import { linkSync, mkdirSync, readFileSync, readdirSync, existsSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp, waitFor } from './harness.mjs';
import { runAgentTurn, startModelStandIn, toolCall as call, toolReplies } from './model-stand-in.mjs';

describe('the agent tools through the turn', () => {
  let app;
  let model;
  let home;
  let dataHome;
  let workspace;

  // Runs one turn and answers its finished tool items.
  const runTurn = async (context) => {
    const events = await runAgentTurn(app, context);
    assert.equal(events.at(-1).type, 'complete', JSON.stringify(events.at(-1)));
    return events.filter((event) => event.type === 'tool_call' && event.toolCall.status !== 'running');
  };
  const treeNames = () =>
    app.execute("return [...document.querySelectorAll('.tree-item-name')].map((node) => node.textContent);");

  before(async () => {
    model = await startModelStandIn();
    const env = freshEnvironment('agent-tools', {
      MENDREL_AGENT_BASE_URL: model.baseUrl,
      MENDREL_AGENT_API_KEY: 'e2e-key',
      MENDREL_AGENT_MODEL: 'stand-in/model',
    });
    home = env.HOME;
    dataHome = env.XDG_DATA_HOME;
    workspace = join(home, 'Notes');
    mkdirSync(workspace, { recursive: true });
    writeFileSync(join(workspace, 'a.md'), '# A\n\nText.\n');
    // Another name for the same bytes: a write in place would change it too.
    linkSync(join(workspace, 'a.md'), join(home, 'a-hard-link.md'));
    symlinkSync(join(home, 'planted.md'), join(workspace, 'dangling.md'));
    // A sibling whose name begins with the workspace's own.
    mkdirSync(join(home, 'Notes-private'));
    writeFileSync(join(home, 'Notes-private', 'secret.md'), 'secret');
    app = await startApp({ env });
    await app.waitUntilShown();
    await app.addWorkspaceFolder(workspace);
  });
  after(async () => {
    await app?.stop();
    await model?.close();
  });

  test('disk tools write, edit and search inside the workspace and refuse the ways out', async () => {
    model.answer({
      content: null,
      tool_calls: [
        call('w', 'write_file', { path: 'new.md', content: '# New\n' }),
        call('d', 'write_file', { path: 'ideas/deep/today.md', content: 'deep' }),
        call('e', 'edit_file', { path: 'a.md', old_string: 'Text.', new_string: 'Edited.' }),
        call('l', 'write_file', { path: 'dangling.md', content: 'planted' }),
        call('s', 'read_file', { path: join(home, 'Notes-private', 'secret.md') }),
        call('g', 'grep_search', { pattern: 'Edit\\w+', output_mode: 'content' }),
        call('r', 'read_file', { path: 'a.md', offset: 2 }),
        call('f', 'glob_search', { pattern: '**/*.md' }),
        call('t', 'get_workspace_directory_tree', {}),
      ],
    });
    model.answer({ content: 'Done.' });
    const items = await runTurn({ workspaceType: 'filesystem', workspaceRootPath: workspace });

    assert.deepEqual(
      items.map((event) => [event.toolCall.action, event.toolCall.status]),
      [
        ['Write file', 'success'],
        ['Write file', 'success'],
        ['Edit file', 'success'],
        ['Write file', 'error'],
        ['Read file', 'error'],
        ['Search content', 'success'],
        ['Read file', 'success'],
        ['Find files', 'success'],
        ['Inspect workspace tree', 'success'],
      ],
    );
    assert.equal(readFileSync(join(workspace, 'new.md'), 'utf8'), '# New\n');
    assert.equal(readFileSync(join(workspace, 'ideas/deep/today.md'), 'utf8'), 'deep');
    assert.equal(readFileSync(join(workspace, 'a.md'), 'utf8'), '# A\n\nEdited.\n');
    assert.equal(readFileSync(join(home, 'a-hard-link.md'), 'utf8'), '# A\n\nText.\n');
    assert.equal(existsSync(join(home, 'planted.md')), false);

    const reply = toolReplies(model.requests[1]);
    assert.equal(reply('l').result.ok, false);
    assert.equal(typeof reply('l').error, 'string');
    assert.deepEqual(reply('s'), {
      error: 'read_file path escapes the active workspace root.',
      result: { error: 'read_file path escapes the active workspace root.', ok: false },
    });
    assert.equal(reply('w').error, null);
    assert.equal(reply('g').result.content, `${join(workspace, 'a.md')}:3:Edited.`);
    assert.equal(reply('e').result.structuredPatch[0].lines.at(-1), '+Edited.');
    assert.equal(reply('r').result.file.content, 'Edited.');
    // The walk leaves the symbolic link out.
    assert.deepEqual(
      reply('f').result.filenames.toSorted(),
      ['a.md', 'ideas/deep/today.md', 'new.md'].map((name) => join(workspace, name)),
    );
    assert.equal(reply('t').result.tree, 'Notes/\n  - a.md\n  - ideas/\n    - deep/\n      - today.md\n  - new.md');

    await waitFor(async () => (await treeNames()).includes('new.md'), { what: 'new.md in the tree' });
    await app.screenshot('agent-tools-disk');
  });

  test('the REPL reads the workspace, never the home or the app data', async () => {
    writeFileSync(join(home, 'home-marker.txt'), 'home-secret');
    writeFileSync(join(workspace, 'workspace-marker.txt'), 'workspace-visible');
    const database = readdirSync(dataHome)
      .map((folder) => join(dataHome, folder, 'mendrel.sqlite'))
      .find((path) => existsSync(path));
    assert.ok(database, 'the database file');
    const paths = [join(home, 'home-marker.txt'), join(workspace, 'workspace-marker.txt'), database];
    const python = [
      'import json',
      'def look(path):',
      '    try:',
      "        with open(path, 'rb') as f: return f.read(17).decode('latin1')",
      "    except OSError: return 'hidden'",
      `print(json.dumps([look(p) for p in ${JSON.stringify(paths)}]))`,
    ].join('\n');
    const node = [
      "const fs = require('fs');",
      `console.log(JSON.stringify(${JSON.stringify(paths)}.map((p) => {`,
      "  try { return fs.readFileSync(p, 'latin1').slice(0, 17); } catch { return 'hidden'; }",
      '})));',
    ].join('\n');
    model.answer({
      content: null,
      tool_calls: [
        call('p', 'REPL', { language: 'python', code: python }),
        call('n', 'REPL', { language: 'javascript', code: node }),
      ],
    });
    model.answer({ content: 'Done.' });
    await runTurn({ workspaceType: 'filesystem', workspaceRootPath: workspace });
    const reply = toolReplies(model.requests.at(-1));
    for (const id of ['p', 'n']) {
      assert.equal(reply(id).result.ok, true, JSON.stringify(reply(id)));
      assert.deepEqual(JSON.parse(reply(id).result.stdout), ['hidden', 'workspace-visible', 'hidden']);
    }
  });

  test('database tools create folders and files and edit them', async () => {
    const created = await app.invoke('workspace_create_database_workspace', { name: 'Research' });
    assert.equal(created.ok, true, JSON.stringify(created));
    const root = created.value.path;
    model.answer({
      content: null,
      tool_calls: [
        call('w', 'write_file', { path: 'notes/today.md', content: 'first' }),
        call('e', 'edit_file', { path: 'notes\\today.md', old_string: 'first', new_string: 'second' }),
        call('t', 'get_workspace_directory_tree', {}),
        call('x', 'write_file', { path: 'notes/today.md/x.md', content: 'no' }),
      ],
    });
    model.answer({ content: 'Done.' });
    const items = await runTurn({ workspaceType: 'database', workspaceRootPath: root });
    assert.deepEqual(
      items.map((event) => event.toolCall.status),
      ['success', 'success', 'success', 'error'],
    );
    const reply = toolReplies(model.requests.at(-1));
    const filePath = reply('w').result.filePath;
    assert.match(filePath, /^mendrel-db:\/\/entry\//);
    assert.equal(reply('e').result.filePath, filePath);
    assert.equal(reply('t').result.tree, 'Research/\n  - notes/\n    - today.md');
    assert.equal(reply('x').error, 'write_file database path crosses an existing file.');

    const read = await app.invoke('workspace_read_markdown', { filePath });
    assert.equal(read.value?.content, 'second', JSON.stringify(read));
    await waitFor(async () => (await treeNames()).includes('notes'), { what: 'the new folder in the tree' });
    await app.screenshot('agent-tools-database');
  });
});
