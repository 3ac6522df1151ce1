// The agent's web tools through the real app: a model stand-in asks for WebFetch and
// WebSearch, the turn fetches a page and a results page from local stand-ins (reachable
// only because the test seam allows loopback), and a redirect into a private network is
// refused.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp } from './harness.mjs';
import { runAgentTurn, startModelStandIn, toolCall as call, toolReplies } from './model-stand-in.mjs';

// A web page, a redirect and a search engine's results page on 127.0.0.1.
async function startWebStandIn() {
  const requests = [];
  const server = createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    requests.push({ path: request.url, headers: request.headers });
    if (url.pathname === '/article') {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end('<html><head><title>Field &amp; Notes</title></head><body><p>Ink</p><script>x()</script></body></html>');
    } else if (url.pathname === '/moved') {
      response.writeHead(302, { Location: 'http://10.20.30.40/internal' });
      response.end();
    } else if (url.pathname === '/html/') {
      const query = url.searchParams.get('q');
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end(
        `<div><a class="result__a" href="//duckduckgo.com/l/?uddg=https%3A%2F%2Fnotes.example.org%2F${encodeURIComponent(query)}&amp;rut=1">About <b>${query}</b></a></div>`,
      );
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

describe('the agent web tools through the turn', () => {
  let app;
  let model;
  let web;

  before(async () => {
    model = await startModelStandIn();
    web = await startWebStandIn();
    const env = freshEnvironment('agent-web', {
      MENDREL_AGENT_BASE_URL: model.baseUrl,
      MENDREL_AGENT_API_KEY: 'e2e-key',
      MENDREL_AGENT_MODEL: 'stand-in/model',
      MENDREL_WEB_SEARCH_BASE_URL: `${web.origin}/html/`,
    });
    env.MENDREL_TEST_REMOTE_ENDPOINTS = join(env.HOME, 'endpoints.json');
    writeFileSync(env.MENDREL_TEST_REMOTE_ENDPOINTS, JSON.stringify({ allowLoopback: true }));
    app = await startApp({ env });
    await app.waitUntilShown();
  });
  after(async () => {
    await app?.stop();
    await model?.close();
    await web?.close();
  });

  test('WebFetch and WebSearch answer from the stand-ins; a redirect into a private network is refused', async () => {
    model.answer({
      content: null,
      tool_calls: [
        call('f', 'WebFetch', { url: `${web.origin}/article`, prompt: 'What is the title?' }),
        call('s', 'WebSearch', { query: 'field notes' }),
        call('p', 'WebFetch', { url: `${web.origin}/moved`, prompt: 'Summarize it' }),
      ],
    });
    model.answer({ content: 'Done.' });
    const events = await runAgentTurn(app, { workspaceType: 'none' }, 'Look it up.');
    assert.equal(events.at(-1).type, 'complete', JSON.stringify(events.at(-1)));
    const finished = events.filter((event) => event.type === 'tool_call' && event.toolCall.status !== 'running');
    assert.deepEqual(
      finished.map((event) => [event.toolCall.action, event.toolCall.status]),
      [
        ['Fetch web page', 'success'],
        ['Search web', 'success'],
        ['Fetch web page', 'error'],
      ],
    );

    const reply = toolReplies(model.requests[1]);
    const fetched = reply('f').result;
    assert.equal(fetched.result, `Fetched ${web.origin}/article\nTitle: Field & Notes`);
    assert.deepEqual([fetched.code, fetched.codeText, fetched.url], [200, 'OK', `${web.origin}/article`]);
    const page = web.requests.find((request) => request.path === '/article');
    assert.equal(page.headers['user-agent'], 'Mendrel-Agent-WebFetch/0.1');

    const searched = reply('s').result;
    assert.equal(searched.query, 'field notes');
    assert.deepEqual(searched.results[1].content, [
      { title: 'About field notes', url: 'https://notes.example.org/field notes' },
    ]);
    assert.ok(web.requests.some((request) => request.path === '/html/?q=field+notes'));

    assert.equal(
      reply('p').error,
      `error sending request for url (http://10.20.30.40/internal): address 10.20.30.40 is not on the public internet`,
    );
    await app.screenshot('agent-web-tools');
  });
});
