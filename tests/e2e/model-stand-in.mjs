// A scripted OpenAI-compatible chat-completions endpoint on 127.0.0.1 for the agent's
// end-to-end tests: each request is recorded and answered with the next queued reply;
// and the turn as the page runs it.
import { createServer } from 'node:http';

import { waitFor } from './harness.mjs';

export async function startModelStandIn() {
  const requests = [];
  const replies = [];
  const server = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      requests.push({ path: request.url, headers: request.headers, body: JSON.parse(body || 'null') });
      const reply = replies.shift() ?? { status: 500, body: { error: { message: 'no scripted reply' } } };
      setTimeout(() => {
        response.writeHead(reply.status ?? 200, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify(reply.body));
      }, reply.delayMs ?? 0);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    baseUrl: `http://127.0.0.1:${server.address().port}/api/v1`,
    requests,
    // Queues a reply whose first choice holds `message`.
    answer: (message, delayMs = 0) => replies.push({ body: { choices: [{ message }] }, delayMs }),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Streams one message in the scope's first session through the page's bridge and
// waits for its end; answers every event of the turn.
export async function runAgentTurn(app, context, message = 'Go.') {
  const listed = await app.bridge('agent.listSessions', context);
  if (!listed.ok) throw new Error(`listing the sessions failed: ${JSON.stringify(listed)}`);
  await app.execute(
    `window.e2eStream = { events: [] };
     window.mendrel.agent.streamMessage(
       { message: arguments[2], model: 'lite', sessionId: arguments[1], context: arguments[0] },
       (event) => window.e2eStream.events.push(event));
     return null;`,
    [context, listed.value[0].id, message],
  );
  return waitFor(
    async () => {
      const seen = await app.execute('return window.e2eStream.events;');
      return ['complete', 'error', 'aborted'].includes(seen.at(-1)?.type) && seen;
    },
    { what: 'the end of the turn', timeoutMs: 30000 },
  );
}

// A tool call of the model: its input wrapped as the tool definitions ask.
export const toolCall = (id, name, input) => ({
  id,
  type: 'function',
  function: { name, arguments: JSON.stringify({ input }) },
});

// The tool messages a model request carried back, by call id: each holds
// {"error": text or null, "result": the tool's result}.
export const toolReplies = (request) => (id) =>
  JSON.parse(request.body.messages.find((message) => message.role === 'tool' && message.tool_call_id === id).content);
