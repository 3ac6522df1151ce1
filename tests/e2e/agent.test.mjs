// The agent from the real page: a message streams its reasoning, tool call and answer
// from a model stand-in through the bridge and lands in its session; a cancelled one
// ends "aborted" and stores nothing; a save-as carries the untitled document's
// brainstorm sessions into the workspace without a warning.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp, waitFor, x11 } from './harness.mjs';
import { startModelStandIn } from './model-stand-in.mjs';

// Every agent event the page receives, kept in the page.
const RECORD_EVENTS = `
  window.e2eAgentEvents = [];
  const ipc = window.__MENDREL_IPC__;
  const handler = ipc.transformCallback((event) => window.e2eAgentEvents.push(event.payload));
  return ipc
    .invoke('plugin:event|listen', { event: 'agent:message-event', target: { kind: 'Any' }, handler })
    .then((eventId) => ipc.registerListener('agent:message-event', eventId, handler))
    .then(() => null);`;

describe('the agent through the page', () => {
  let app;
  let model;
  let workspace;
  let context;

  // Starts a streamed message through the bridge; the page keeps its events and its stop function.
  const streamMessage = (message, sessionId) =>
    app.execute(
      `window.e2eStream = { events: [] };
       window.e2eStream.stop = window.mendrel.agent.streamMessage(
         { message: arguments[0], model: 'lite', sessionId: arguments[1], context: arguments[2] },
         (event) => window.e2eStream.events.push(event));
       return null;`,
      [message, sessionId, context],
    );
  const listSessions = async (scope = context) => {
    const listed = await app.bridge('agent.listSessions', scope);
    assert.equal(listed.ok, true, JSON.stringify(listed));
    return listed.value;
  };
  const agentEvents = () => app.execute('return window.e2eAgentEvents;');
  const toasts = () => app.toasts();

  before(async () => {
    model = await startModelStandIn();
    const env = freshEnvironment('agent', {
      MENDREL_AGENT_BASE_URL: model.baseUrl,
      MENDREL_AGENT_API_KEY: 'e2e-key',
      MENDREL_AGENT_MODEL: 'stand-in/model',
      GITHUB_TOKEN: 'e2e-token',
    });
    workspace = join(env.HOME, 'Notes');
    mkdirSync(workspace, { recursive: true });
    writeFileSync(join(workspace, 'a.md'), '# A\n\nText.\n');
    app = await startApp({ env });
    await app.waitUntilShown();
    await app.addWorkspaceFolder(workspace);
    await app.execute(RECORD_EVENTS);
    await app.recordToasts();
    context = { workspaceType: 'filesystem', workspaceRootPath: workspace, currentFilePath: join(workspace, 'a.md') };
  });
  after(async () => {
    await app?.stop();
    await model?.close();
  });

  test('a message streams reasoning, a tool call and its answer, and lands in the session', async () => {
    const [session] = await listSessions();
    assert.equal(session.name, 'Session 1');
    model.answer({
      content: null,
      reasoning: 'I should read it.',
      tool_calls: [{ id: 'c1', type: 'function', function: { name: 'read_file', arguments: '{"input":{"path":"a.md"}}' } }],
    });
    model.answer({ content: 'It is a note titled A.' });
    await streamMessage('What is a.md?', session.id);

    const events = await waitFor(
      async () => {
        const seen = await app.execute('return window.e2eStream.events;');
        return seen.at(-1)?.type === 'complete' && seen;
      },
      { what: 'the complete event' },
    );
    assert.deepEqual(
      events.map((event) => event.type),
      ['thinking', 'thinking', 'tool_call', 'tool_call', 'delta', 'complete'],
    );
    assert.equal(events[0].thinking.detail, 'I should read it.');
    assert.equal(events[2].toolCall.id, 'tool-c1');
    assert.equal(events[2].toolCall.status, 'running');
    assert.notEqual(events[3].toolCall.status, 'running');
    assert.equal(events[4].content, 'It is a note titled A.');
    assert.equal(events[5].model, 'stand-in/model');

    assert.equal(model.requests.length, 2);
    assert.equal(model.requests[0].headers.authorization, 'Bearer e2e-key');
    const user = model.requests[0].body.messages.at(-1).content;
    assert.match(user, new RegExp(`- Workspace root path: ${workspace}\\n- Workspace type: filesystem`));
    const toolReply = model.requests[1].body.messages.at(-1);
    assert.equal(toolReply.role, 'tool');
    assert.equal(toolReply.tool_call_id, 'c1');

    // The key reached the model, but none of WebKit's own processes holds a secret.
    const webKit = await app.webKitEnvironments();
    assert.deepEqual(new Set(webKit.map(({ program }) => program.split('/').at(-1))), new Set(['WebKitWebProcess', 'WebKitNetworkProcess']));
    for (const { program, variables } of webKit) {
      assert.ok(variables.some((variable) => variable.startsWith('HOME=')), program);
      assert.deepEqual(variables.filter((variable) => /KEY|TOKEN|SECRET|PASSWORD/i.test(variable.split('=')[0])), [], program);
    }

    const [stored] = await listSessions();
    assert.equal(stored.messages.length, 1);
    assert.equal(stored.messages[0].prompt, 'What is a.md?');
    assert.equal(stored.messages[0].answer, 'It is a note titled A.');
    assert.equal(stored.messages[0].toolCalls[0].id, 'tool-c1');
    await app.screenshot('agent-streamed-message');
  });

  test('a message cancelled while the model answers ends aborted and stores nothing', async () => {
    const [session] = await listSessions();
    const before = model.requests.length;
    model.answer({ content: 'Too late.' }, 1500);
    await streamMessage('Take your time.', session.id);
    await waitFor(() => model.requests.length > before, { what: 'the model request' });
    await app.execute('window.e2eStream.stop(); return null;');

    const aborted = await waitFor(
      async () => (await agentEvents()).find((event) => event.type === 'aborted'),
      { what: 'the aborted event' },
    );
    assert.equal(aborted.answer, '');
    assert.equal(aborted.sessionId, session.id);
    // The model's late answer changes nothing.
    await new Promise((resolve) => setTimeout(resolve, 1800));
    assert.equal(model.requests.length, before + 1);
    assert.equal((await listSessions())[0].messages.length, 1);
    assert.deepEqual(await app.execute('return window.e2eStream.events;'), []);
  });

  test('a save-as of an untitled document takes its brainstorm sessions along without a warning', async () => {
    await app.keys('ctrl+n');
    const untitled = await waitFor(
      () => app.execute("return document.querySelector('.editor-tab.active')?.getAttribute('data-tab-path') ?? null;"),
      { what: 'the untitled tab' },
    );
    assert.ok(untitled.startsWith('mendrel-unsaved://'), untitled);
    const brainstorm = await app.bridge('agent.listSessions', { workspaceType: 'none', brainstormSessionKey: untitled });

    // The new tab opens in the rendered editor, which takes the caret.
    await waitFor(
      () => app.execute("return document.querySelector('.mendrel-prosemirror, .mendrel-source-textarea')?.contains(document.activeElement) ?? false;"),
      { what: 'the caret in the new editor' },
    );
    await x11('xdotool', ['type', '--delay', '40', 'Brainstormed.']);
    await app.keys('ctrl+s');
    await waitFor(() => app.execute("return document.querySelector('#save-location-file-name') !== null;"), {
      what: 'the save-location dialog',
    });
    await app.keys('ctrl+a');
    await x11('xdotool', ['type', '--delay', '40', 'ideas']);
    await app.keys('Return');

    await waitFor(async () => (await toasts()).includes('File Saved'), { what: 'the toast "File Saved"' });
    assert.ok(!(await toasts()).includes('Agent History Not Moved'), JSON.stringify(await toasts()));
    const saved = { workspaceType: 'filesystem', workspaceRootPath: workspace };
    assert.equal(brainstorm.ok, true, JSON.stringify(brainstorm));
    assert.ok((await listSessions(saved)).some((session) => session.id === brainstorm.value[0].id));
    await app.screenshot('agent-save-as-inherits');
  });
});
