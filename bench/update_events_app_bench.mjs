// The page receiving a download's progress: starts the app (the test-seam program) against
// the updater's loopback stand-in, opens the About page so the banner draws every event, and
// downloads a package of the given size. Reports the events the page received, the span from
// the first "downloading" to "downloaded", the events per second, and the frames drawn
// meanwhile with the longest gap between two, which tells whether the page keeps up.
// Run: xvfb-run -a dbus-run-session -- node bench/update_events_app_bench.mjs [MB, default 200]
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { ROOT, freshEnvironment, startApp, stopProcess, waitFor } from '../tests/e2e/harness.mjs';

const megabytes = Number(process.argv[2] ?? 200);

const feed = spawn('python3', [join(ROOT, 'tests/updater/feed_stand_in.py')], { stdio: ['pipe', 'pipe', 'inherit'] });
const port = await new Promise((done) => createInterface({ input: feed.stdout }).once('line', done));
const origin = `http://127.0.0.1:${port.trim()}`;
const put = (path, body) => fetch(`${origin}${path}`, { method: 'PUT', body });

const env = freshEnvironment('update-events-bench', { MENDREL_UPDATE_RELEASE_API_URL: `${origin}/feed` });
env.MENDREL_TEST_REMOTE_ENDPOINTS = join(env.HOME, 'endpoints.json');
writeFileSync(env.MENDREL_TEST_REMOTE_ENDPOINTS, JSON.stringify({ allowLoopback: true }));
await put('/feed', JSON.stringify({ status: 200, body: JSON.stringify({ tag_name: 'v0.2.0' }) }));

const app = await startApp({ env });
try {
  await app.waitUntilShown();
  const bytes = randomBytes(megabytes * 1_000_000);
  await put('/files/bench.AppImage', bytes);
  const release = {
    tag_name: 'v0.3.0',
    assets: [{ name: 'bench.AppImage', browser_download_url: `${origin}/files/bench.AppImage`, size: bytes.length, digest: `sha256:${createHash('sha256').update(bytes).digest('hex')}` }],
  };
  await put('/feed', JSON.stringify({ status: 200, body: JSON.stringify(release) }));
  await app.clickByText('.sidebar-footer .nav-btn', '');
  await app.clickByText('.settings-nav-item', 'About');

  await app.execute(`
    const seen = (window.__updateBench = { events: [], frames: [] });
    window.mendrel.app.onUpdateStatus((status) => seen.events.push({ at: performance.now(), status: status.status }));
    const frame = () => { seen.frames.push(performance.now()); if (!seen.done) requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    window.mendrel.app.checkForUpdates();
    return null;`);
  await waitFor(() => app.execute("return window.__updateBench.events.some((event) => event.status === 'downloaded' || event.status === 'unavailable');"), {
    timeoutMs: 300_000,
    what: 'the download to end',
  });
  const seen = await app.execute('window.__updateBench.done = true; return window.__updateBench;');
  const downloading = seen.events.filter((event) => event.status === 'downloading');
  const end = seen.events.at(-1);
  const span = end.at - downloading[0].at;
  const frames = seen.frames.filter((at) => at >= downloading[0].at && at <= end.at);
  let longestGap = 0;
  for (let index = 1; index < frames.length; index++) longestGap = Math.max(longestGap, frames[index] - frames[index - 1]);
  console.log(
    `${megabytes} MB: ${end.status}; the page received ${downloading.length} downloading events in ${(span / 1000).toFixed(2)} s ` +
      `(${Math.round(downloading.length / (span / 1000))} per second); ${frames.length} frames meanwhile, the longest gap ${Math.round(longestGap)} ms`,
  );
} finally {
  await app.stop();
  await stopProcess(feed);
}
