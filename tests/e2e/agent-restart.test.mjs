// After a restart, the document the app opens again gives the agent its file and workspace
// without a click in the tree: a conversation held before the restart goes on in that workspace,
// and read_file reads the document.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp, waitFor, x11 } from './harness.mjs';
import { startModelStandIn } from './model-stand-in.mjs';

const shown = (app) => app.execute("return document.querySelector('.mendrel-prosemirror')?.textContent.includes('Restored text') ?? false;");

async function ask(app, prompt) {
  await app.keys('ctrl+j');
  await waitFor(() => app.execute("return document.activeElement?.classList.contains('agent-prompt-input') ?? false;"), { what: 'the prompt field focused' });
  await x11('xdotool', ['type', '--delay', '40', prompt]);
  await app.keys('Return');
}

describe('the agent after a restart', () => {
  let first;
  let app;
  let model;
  let env;
  let file;

  before(async () => {
    model = await startModelStandIn();
    env = freshEnvironment('agent-restart', {
      MENDREL_AGENT_BASE_URL: model.baseUrl,
      MENDREL_AGENT_API_KEY: 'e2e-key',
      MENDREL_AGENT_MODEL: 'stand-in/model',
    });
    const workspace = join(env.HOME, 'Notes');
    mkdirSync(workspace, { recursive: true });
    file = join(workspace, 'notes.md');
    writeFileSync(file, '# Notes\n\nRestored text.\n');
    first = await startApp({ env });
    await first.waitUntilShown();
    await first.addWorkspaceFolder(workspace);
    await waitFor(() => shown(first), { what: 'the document open' });
    model.answer({ content: 'Hi.' });
    // A conversation before the restart, which the palette lists again after it.
    await ask(first, 'Hello');
    await first.stop();
    app = await startApp({ env });
    await app.waitUntilShown();
  });

  after(async () => {
    // The first app too, when the set-up stopped before its end.
    await first?.stop();
    await app?.stop();
    await model?.close();
  });

  test('the palette sends the restored document and its workspace, and read_file reads it', async () => {
    await waitFor(() => shown(app), { what: 'the tab restored' });
    const before = model.requests.length;
    model.answer({ content: null, tool_calls: [{ id: 'r', type: 'function', function: { name: 'read_file', arguments: '{"input":{"path":"notes.md"}}' } }] });
    model.answer({ content: 'Done.' });
    await ask(app, 'Read it');
    await waitFor(() => model.requests.length >= before + 2, { what: 'the tool result sent back' });
    const messages = model.requests[before + 1].body.messages;
    const text = JSON.stringify(messages);
    assert.doesNotMatch(text, /No active file|No active workspace/);
    assert.ok(text.includes(file), 'the restored file is not in the context');
    const result = messages.find((message) => message.role === 'tool');
    assert.match(result.content, /Restored text/);
  });
});
