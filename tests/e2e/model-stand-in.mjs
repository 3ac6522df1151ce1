// A scripted OpenAI-compatible chat-completions endpoint on 127.0.0.1 for the agent's
// end-to-end tests: each request is recorded and answered with the next queued reply.
import { createServer } from 'node:http';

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
