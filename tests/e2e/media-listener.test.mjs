// The media listener on 127.0.0.1 under hostile local use, against the real app: any local
// process can reach it without the token, so none of these may cost the app its memory, its
// descriptors or its main loop.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { ROOT, freshEnvironment, startApp, waitFor } from './harness.mjs';

const MiB = 1024 * 1024;

// A local web server of external media: /slow.webm trickles 2 MiB over about 3 s,
// /large.webm sends 300 MiB at once; both announce their length.
function startMediaServer() {
  const slow = { sent: 0, total: 32 * 64 * 1024 };
  const server = createServer(async (request, response) => {
    if (request.url === '/slow.webm') {
      response.writeHead(200, { 'Content-Type': 'video/webm', 'Content-Length': slow.total });
      const chunk = Buffer.alloc(64 * 1024, 7);
      for (slow.sent = 0; slow.sent < slow.total && !response.destroyed; slow.sent += chunk.length) {
        response.write(chunk);
        await sleep(100);
      }
      response.end();
    } else if (request.url === '/large.webm') {
      const total = 300 * MiB;
      response.writeHead(200, { 'Content-Type': 'video/webm', 'Content-Length': total });
      const chunk = Buffer.alloc(MiB, 1);
      for (let sent = 0; sent < total && !response.destroyed; sent += chunk.length) {
        if (!response.write(chunk)) await new Promise((done) => response.once('drain', done));
      }
      response.end();
    } else {
      response.writeHead(404).end();
    }
  });
  return new Promise((ready) => server.listen(0, '127.0.0.1', () => ready({ server, slow })));
}

// Opens a raw connection and writes `head`; resolves once it is connected.
function openConnection(port, head) {
  return new Promise((done, fail) => {
    const socket = connect(port, '127.0.0.1', () => {
      socket.write(head);
      done(socket);
    });
    socket.on('error', fail);
    socket.setTimeout(30_000, () => socket.destroy());
  });
}

describe('the media listener under hostile local use', () => {
  let app;
  let pid;
  let document;
  let listener; // {port, base}
  let media;

  const assetUrl = (assetPath) =>
    `${listener.base}asset?assetPath=${encodeURIComponent(assetPath)}&documentPath=${encodeURIComponent(document)}`;
  const memory = (field) =>
    Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
  // The app's peak memory is measured from here on.
  const resetMemoryPeak = () => writeFileSync(`/proc/${pid}/clear_refs`, '5');
  const get = (url, init = {}) => fetch(url, { signal: AbortSignal.timeout(30_000), ...init });
  const timed = async (work) => {
    const started = Date.now();
    const value = await work();
    return { value, ms: Date.now() - started };
  };
  // Connections waiting for the listener: in its accept queue, or held back half-open while that is full.
  const acceptQueue = () => {
    const ss = (args) => execFileSync('ss', ['-Hn', ...args, `sport = :${listener.port}`], { encoding: 'utf8' }).trim();
    const queued = Number(ss(['-lt']).split(/\s+/)[1]);
    const halfOpen = ss(['-t', 'state', 'syn-recv']).split('\n').filter(Boolean).length;
    return queued + halfOpen;
  };
  // A page command that opens the database.
  const pageCommand = () =>
    app.invoke('workspace_resolve_asset', { documentPath: document, assetPath: './clip.webm' });

  before(async () => {
    const env = freshEnvironment('media-listener');
    const workspace = join(env.HOME, 'Notes');
    mkdirSync(workspace, { recursive: true });
    document = join(workspace, 'film.md');
    writeFileSync(document, '# Film\n\n<video src="clip.webm" controls></video>\n');
    copyFileSync(join(ROOT, 'tests/media_player/clip.webm'), join(workspace, 'clip.webm'));
    media = await startMediaServer();
    // The media stand-in is on loopback, which only the test seam lets a document name.
    env.MENDREL_TEST_REMOTE_ENDPOINTS = join(env.HOME, 'endpoints.json');
    writeFileSync(env.MENDREL_TEST_REMOTE_ENDPOINTS, JSON.stringify({ allowLoopback: true }));
    app = await startApp({ env });
    await app.waitUntilShown();
    const added = await app.invoke('workspace_add_folders', { folderPaths: [workspace] });
    assert.equal(added.ok, true, JSON.stringify(added));
    const record = await pageCommand();
    assert.equal(record.ok, true, JSON.stringify(record));
    const url = new URL(record.value.url);
    listener = { port: Number(url.port), base: record.value.url.slice(0, record.value.url.indexOf('asset?')) };
    pid = await app.appPid();
  });
  after(async () => {
    await app?.stop();
    media?.server.closeAllConnections();
    media?.server.close();
  });

  const cases = [
    {
      name: 'a 256 MiB body without the token is refused before it is read',
      async run() {
        resetMemoryPeak();
        const peakBefore = memory('VmHWM');
        const total = 256 * MiB;
        const socket = await openConnection(
          listener.port,
          `POST /upload HTTP/1.1\r\nHost: 127.0.0.1:${listener.port}\r\nContent-Length: ${total}\r\n\r\n`,
        );
        let answer = '';
        socket.on('data', (bytes) => (answer += bytes));
        const closed = new Promise((done) => socket.on('close', done));
        const chunk = Buffer.alloc(MiB);
        for (let written = 0; written < total && !socket.destroyed; written += chunk.length) {
          if (!socket.write(chunk)) await Promise.race([new Promise((done) => socket.once('drain', done)), closed]);
        }
        await closed;
        assert.ok(socket.bytesWritten < 64 * MiB, `the listener took ${socket.bytesWritten} bytes`);
        assert.ok(memory('VmHWM') - peakBefore < 64 * MiB, 'the app grew by the body');
        if (answer) assert.match(answer, /^HTTP\/1\.1 405 /);
      },
    },
    {
      name: '1,000 half-sent connections under a 1,024-descriptor limit leave the commands and the listener working',
      async run() {
        execFileSync('prlimit', ['--pid', String(pid), '--nofile=1024:1024']);
        const half = `GET /${listener.base.split('/')[3]}/asset HTTP/1.1\r\nHo`;
        const sockets = await Promise.all(Array.from({ length: 1000 }, () => openConnection(listener.port, half)));
        await waitFor(() => acceptQueue() === 0, { timeoutMs: 30_000, what: 'the listener to take every connection' });
        const held = readdirSync(`/proc/${pid}/fd`).length;
        assert.ok(held < 512, `the app holds ${held} descriptors`);
        const command = await pageCommand();
        assert.equal(command.ok, true, JSON.stringify(command));
        assert.equal((await get(assetUrl('./clip.webm'))).status, 200);
        for (const socket of sockets) socket.destroy();
        await sleep(200);
        assert.equal((await get(assetUrl('./clip.webm'))).status, 200);
      },
    },
    {
      name: 'a burst of 300 connections is answered promptly',
      async run() {
        const { value: statuses, ms } = await timed(() =>
          Promise.all(
            Array.from({ length: 300 }, () =>
              get(assetUrl('./clip.webm'), { headers: { Range: 'bytes=0-99' } }).then(async (reply) => {
                await reply.arrayBuffer();
                return reply.status;
              }),
            ),
          ),
        );
        assert.deepEqual(new Set(statuses), new Set([206]));
        assert.ok(ms < 10_000, `the burst took ${ms} ms`);
      },
    },
    {
      name: 'only GET and HEAD are answered',
      async run() {
        for (const method of ['POST', 'PUT', 'DELETE', 'PATCH']) {
          const reply = await get(assetUrl('./clip.webm'), { method, body: method === 'DELETE' ? undefined : 'x' });
          assert.equal(reply.status, 405, method);
          assert.equal(reply.headers.get('allow'), 'GET, HEAD');
          assert.equal((await reply.arrayBuffer()).byteLength, 0);
        }
        const head = await get(assetUrl('./clip.webm'), { method: 'HEAD' });
        assert.equal(head.status, 200);
        assert.equal(Number(head.headers.get('content-length')), readFileSync(join(ROOT, 'tests/media_player/clip.webm')).length);
      },
    },
    {
      name: 'an asset address naming the listener itself is refused at once',
      async run() {
        const { value: reply, ms } = await timed(() => get(assetUrl(assetUrl('./clip.webm'))));
        assert.equal(reply.status, 404);
        assert.equal(await reply.text(), 'Asset not found.');
        assert.ok(ms < 3000, `the answer took ${ms} ms`);
      },
    },
    {
      name: 'an external medium streams from a slow server while page commands answer',
      async run() {
        const reply = get(assetUrl(`http://127.0.0.1:${media.server.address().port}/slow.webm`));
        await waitFor(() => media.slow.sent > 0, { timeoutMs: 10_000, what: 'the slow medium to start' });
        const { value: command, ms } = await timed(pageCommand);
        assert.equal(command.ok, true, JSON.stringify(command));
        assert.ok(media.slow.sent < media.slow.total, 'the command waited for the medium');
        assert.ok(ms < 1000, `the command took ${ms} ms`);
        const body = Buffer.from(await (await reply).arrayBuffer());
        assert.equal(body.length, media.slow.total);
        assert.ok(body.every((byte) => byte === 7));
      },
    },
    {
      name: 'a 300 MiB external medium is served by range without being held',
      async run() {
        resetMemoryPeak();
        const peakBefore = memory('VmHWM');
        const reply = await get(assetUrl(`http://127.0.0.1:${media.server.address().port}/large.webm`), {
          headers: { Range: 'bytes=-4' },
        });
        assert.equal(reply.status, 206);
        assert.equal(reply.headers.get('content-range'), `bytes ${300 * MiB - 4}-${300 * MiB - 1}/${300 * MiB}`);
        assert.deepEqual([...Buffer.from(await reply.arrayBuffer())], [1, 1, 1, 1]);
        assert.ok(memory('VmHWM') - peakBefore < 64 * MiB, 'the app held the medium');
      },
    },
  ];
  for (const { name, run } of cases) test(name, run);

  test('the page still plays and seeks a video from the listener afterwards', async () => {
    const played = await app.request('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        const video = Object.assign(document.createElement('video'), { muted: true, preload: 'auto', src: arguments[0] });
        video.style.cssText = 'position: fixed; left: 40%; top: 40%; width: 320px; z-index: 9999; background: black';
        document.body.append(video);
        video.addEventListener('error', () => done({ error: video.error?.code }));
        video.addEventListener('loadedmetadata', () => { video.currentTime = video.duration / 2; }, { once: true });
        video.addEventListener('seeked', () => done({ duration: video.duration, at: video.currentTime }), { once: true });`,
      args: [assetUrl('./clip.webm')],
    });
    assert.ok(played.duration > 0, JSON.stringify(played));
    assert.ok(played.at > 0, JSON.stringify(played));
    await app.screenshot('media-listener-video-after-hostile-use');
  });
});
