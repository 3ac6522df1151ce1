// Time from page load to the shell's first paint with the stored settings applied, and the
// size of the built web UI. Runs the built page (dist/frontend) in headless Chromium with a
// stand-in for the native channel that answers the settings reads at once, so the figure is
// the page's own cost.
// Usage: node --experimental-websocket bench/ui_first_paint.mjs [loads, default 20]
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';

const loads = Number(process.argv[2] ?? 20);
const root = resolve(import.meta.dirname, '../dist/frontend');
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff' };

const server = createServer((request, response) => {
  const path = join(root, decodeURIComponent(new URL(request.url, 'http://x').pathname));
  if (!path.startsWith(root)) return response.writeHead(403).end();
  try {
    const file = statSync(path).isDirectory() ? join(path, 'index.html') : path;
    response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' }).end(readFileSync(file));
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const url = `http://127.0.0.1:${server.address().port}/index.html`;

// Answers like the native side's: a dark theme, compact density, a larger editor font.
const stub = `(() => {
  const answers = {
    settings_get_theme: 'dark',
    settings_get_appearance_settings: { density: 'compact', language: 'en', motion: 'system' },
    settings_get_auto_save: true,
    settings_get_typography_settings: { editorFontFamily: 'inter', editorFontSize: 18, editorLetterSpacing: 0, editorLineHeight: 1.75, editorSafeAreaRatio: 15, importedFonts: [] },
    settings_get_shortcut_settings: {},
    settings_get_ai_config: { baseUrl: '', apiKey: '', model: '', contextWindow: 128000 },
    workspace_get: { folders: [], tree: [], totalMarkdownFiles: 0 },
    app_check_for_updates: { status: 'current', latestVersion: null, currentVersion: '0.2.0', updatePercent: null, errorMessage: null, releaseUrl: null },
    'plugin:event|listen': 1,
  };
  let id = 0;
  window.__MENDREL_IPC__ = {
    invoke: (command) => Promise.resolve(command in answers ? answers[command] : null),
    transformCallback: () => ++id,
    unregisterCallback() {},
    registerListener() {},
    unregisterListener() {},
  };
  const applied = (root = document.documentElement) => root.getAttribute('data-theme') === 'dark' && root.hasAttribute('data-density') && root.style.getPropertyValue('--editor-font-size') === '18px';
  new MutationObserver((_, observer) => {
    if (!applied() || !document.querySelector('.app-shell')) return;
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => { window.__settingsPainted = performance.now(); }));
  }).observe(document, { attributes: true, childList: true, subtree: true });
})();`;

const profile = mkdtempSync(join(tmpdir(), 'mendrel-bench-'));
const chrome = spawn('chromium', ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run', '--remote-debugging-port=0', `--user-data-dir=${profile}`, 'about:blank'], { stdio: ['ignore', 'ignore', 'pipe'] });
const wsUrl = await new Promise((done) => {
  let text = '';
  chrome.stderr.on('data', (chunk) => {
    text += chunk;
    const match = text.match(/DevTools listening on (ws:\S+)/);
    if (match) done(match[1]);
  });
});
const targets = await (await fetch(wsUrl.replace('ws://', 'http://').replace(/\/devtools\/.*/, '/json'))).json();
const socket = new WebSocket(targets.find((target) => target.type === 'page').webSocketDebuggerUrl);
await new Promise((done) => socket.addEventListener('open', done));
let nextId = 0;
const pending = new Map();
socket.addEventListener('message', (message) => {
  const data = JSON.parse(message.data);
  pending.get(data.id)?.(data.result);
  pending.delete(data.id);
});
const send = (method, params = {}) => new Promise((done) => {
  pending.set(++nextId, done);
  socket.send(JSON.stringify({ id: nextId, method, params }));
});
const evaluate = async (expression) => (await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true })).result.value;

await send('Page.enable');
await send('Page.addScriptToEvaluateOnNewDocument', { source: stub });
await send('Emulation.setDeviceMetricsOverride', { width: 1200, height: 780, deviceScaleFactor: 1, mobile: false });
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const samples = [];
for (let i = 0; i <= loads; i++) {
  await send('Page.navigate', { url });
  let sample = null;
  for (let wait = 0; wait < 100 && !sample; wait++) {
    await sleep(50);
    sample = await evaluate(`window.__settingsPainted && (() => {
      const fcp = performance.getEntriesByName('first-contentful-paint')[0];
      const nav = performance.getEntriesByType('navigation')[0];
      return { settings: window.__settingsPainted, fcp: fcp ? fcp.startTime : null, response: nav.responseEnd, dcl: nav.domContentLoadedEventEnd };
    })()`);
  }
  if (i > 0 && sample) samples.push(sample); // the first load warms the cache
}
socket.close();
chrome.kill();
await new Promise((done) => chrome.once('exit', done));
server.close();
try {
  rmSync(profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
} catch (error) {
  // Chromium's helper processes can still be writing to the profile after the browser exits.
  console.error(`left the profile at ${profile}: ${error.code}`);
}

const ordered = (values) => values.filter((value) => value !== null).sort((a, b) => a - b);
const median = (values) => ordered(values)[Math.floor(ordered(values).length / 2)];
const p90 = (values) => ordered(values)[Math.floor(ordered(values).length * 0.9)];
const settings = samples.map((sample) => sample.settings);
const fcp = samples.map((sample) => sample.fcp);
console.log(`loads: ${samples.length}`);
console.log(`document received: median ${median(samples.map((sample) => sample.response)).toFixed(1)} ms; DOMContentLoaded: median ${median(samples.map((sample) => sample.dcl)).toFixed(1)} ms`);
console.log(`from DOMContentLoaded to the settings-applied paint: median ${median(samples.map((sample) => sample.settings - sample.dcl)).toFixed(1)} ms, p90 ${p90(samples.map((sample) => sample.settings - sample.dcl)).toFixed(1)} ms`);
console.log(`first contentful paint: median ${median(fcp).toFixed(1)} ms, p90 ${p90(fcp).toFixed(1)} ms`);
console.log(`first paint with settings applied: median ${median(settings).toFixed(1)} ms, p90 ${p90(settings).toFixed(1)} ms`);
for (const file of readdirSync(join(root, 'assets')).filter((name) => /\.(js|css)$/.test(name)).sort()) {
  const bytes = readFileSync(join(root, 'assets', file));
  console.log(`${file}: ${(bytes.length / 1024).toFixed(1)} KiB (gzip ${(gzipSync(bytes).length / 1024).toFixed(1)} KiB)`);
}
