// Helpers for end-to-end tests of the real `build/mendrel`, driven through
// WebKitWebDriver. See README.md in this folder.
import { spawn, execFile } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { createInterface } from 'node:readline';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const ROOT = resolve(import.meta.dirname, '../..');
// The test-seam build of the app: the released program but for endpoints that a test may
// point at loopback stand-ins through MENDREL_TEST_REMOTE_ENDPOINTS in its environment.
export const BINARY = join(ROOT, 'build', 'mendrel-test-seams');
export const ARTIFACTS = join(ROOT, 'test-artifacts');
// Stand-ins start through the interpreter run.sh resolved, not a version manager's shim.
export const PYTHON = process.env.MENDREL_TEST_PYTHON || 'python3';

const DEFAULT_TIMEOUT_MS = 20_000;

// Polls `probe` until it returns a truthy value; fails after `timeoutMs`.
// Waits until `probe()` gives `expected` (compared as JSON); a time-out tells the last value.
export async function waitForValue(probe, expected, { what = JSON.stringify(expected), ...options } = {}) {
  let last;
  try {
    await waitFor(async () => JSON.stringify((last = await probe())) === JSON.stringify(expected), { what, ...options });
  } catch (error) {
    throw new Error(`${error.message}; it is ${JSON.stringify(last)}`);
  }
}

export async function waitFor(probe, { timeoutMs = DEFAULT_TIMEOUT_MS, intervalMs = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    await sleep(intervalMs);
  }
  throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}

// A fresh HOME and XDG folders under $MENDREL_TEST_TMP for one app run.
export function freshEnvironment(name, extra = {}) {
  const base = process.env.MENDREL_TEST_TMP ?? join(ROOT, 'build', 'test-tmp');
  mkdirSync(base, { recursive: true });
  const home = mkdtempSync(join(base, `e2e-${name}-`));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    ...extra,
  };
  for (const folder of [env.XDG_DATA_HOME, env.XDG_CONFIG_HOME, env.XDG_CACHE_HOME]) {
    mkdirSync(folder, { recursive: true });
  }
  return env;
}

// A default handler for web links in `env` that records what it is given; answers a
// reader of the links opened so far.
export function recordOpenedLinks(env) {
  const record = join(env.HOME, 'opened.txt');
  const recorder = join(env.HOME, 'record-opened.sh');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(recorder, 0o755);
  const applications = join(env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, 'e2e-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n`,
  );
  const defaults = '[Default Applications]\nx-scheme-handler/https=e2e-opener.desktop\nx-scheme-handler/http=e2e-opener.desktop\n';
  writeFileSync(join(env.XDG_CONFIG_HOME, 'mimeapps.list'), defaults);
  writeFileSync(join(applications, 'mimeapps.list'), defaults);
  return () => (existsSync(record) ? readFileSync(record, 'utf8').trim().split('\n') : []);
}

// Starts a stand-in script of tests/ (it prints its port first, and ends with its input):
// {child, origin}.
export async function startStandIn(script, args) {
  const child = spawn(PYTHON, [join(ROOT, 'tests', script), ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  const firstLine = await new Promise((resolvePort, reject) => {
    createInterface({ input: child.stdout }).once('line', resolvePort);
    child.once('exit', () => reject(new Error(`the stand-in ${script} ended`)));
    setTimeout(() => reject(new Error(`the stand-in ${script} did not start`)), 10_000);
  });
  return { child, origin: `http://127.0.0.1:${Number(firstLine)}` };
}

// Every file below a folder, as one text, to look for what must not be written.
export function folderBytes(folder) {
  let text = '';
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    const info = statSync(path);
    if (info.isDirectory()) text += folderBytes(path);
    else if (info.isFile()) text += readFileSync(path, 'latin1');
  }
  return text;
}

async function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

// Collects a child's output and lets tests wait for a line.
class OutputLog {
  constructor(child) {
    this.text = '';
    for (const stream of [child.stdout, child.stderr]) {
      stream.setEncoding('utf8');
      stream.on('data', (chunk) => (this.text += chunk));
    }
  }
  lines() {
    return this.text.split('\n');
  }
  async waitForLine(pattern, options = {}) {
    return waitFor(() => this.lines().find((line) => pattern.test(line)), { what: `output ${pattern}`, ...options });
  }
}

// Hands raw message text to the channel exactly as the page's own calls travel, and
// resolves with the native answer envelope {ok, value | error}; run it with
// app.request('POST', '/execute/async', { script: RAW_CALL, args: [text] }) ("deep": a
// message nested 100,000 levels, built in the page).
export const RAW_CALL = `const done = arguments[arguments.length - 1];
  const id = 'e2e-' + Math.random();
  const onAnswer = (event) => {
    if (typeof event.detail !== 'string' || !event.detail.startsWith(id + '\\n')) return;
    window.removeEventListener('mendrel-ipc-answer', onAnswer);
    done(JSON.parse(event.detail.slice(id.length + 1)));
  };
  window.addEventListener('mendrel-ipc-answer', onAnswer);
  const deep = '{"command":"settings_set_ai_config","args":{"config":' + '['.repeat(100000) + ']'.repeat(100000) + '}}';
  const text = arguments[0] === 'deep' ? deep : arguments[0];
  // A call carries the relay's token: read it off a call of the page's own.
  const learnToken = (event) => {
    window.removeEventListener('mendrel-ipc-call', learnToken, true);
    const token = event.detail.slice(0, event.detail.indexOf('\\n'));
    window.dispatchEvent(new CustomEvent('mendrel-ipc-call', { detail: token + '\\n' + id + '\\n' + text, cancelable: true }));
  };
  window.addEventListener('mendrel-ipc-call', learnToken, true);
  window.__MENDREL_IPC__.invoke('settings_get_theme');`;

// One running app under WebKitWebDriver. Start it with `startApp`.
export class AppSession {
  constructor(driver, log, base, sessionId) {
    this.driver = driver;
    this.output = log;
    this.base = base;
    this.sessionId = sessionId;
  }

  async request(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.sessionId}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(DEFAULT_TIMEOUT_MS),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(reply.value)}`);
    return reply.value;
  }

  // Runs a function body in the page; `args` arrive as `arguments`.
  execute(script, args = []) {
    return this.request('POST', '/execute/sync', { script, args });
  }

  // Calls a command through the page's channel: {ok: true, value} or {ok: false, error}.
  invoke(command, args = {}) {
    return this.request('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        window.__MENDREL_IPC__.invoke(arguments[0], arguments[1]).then(
          (value) => done({ ok: true, value: value === undefined ? null : value }),
          (error) => done({ ok: false, error }));`,
      args: [command, args],
    });
  }

  // Calls a method of the bridge, e.g. bridge('app.getInfo').
  bridge(path, ...args) {
    return this.request('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        const path = arguments[0].split('.');
        let target = window.mendrel;
        for (const part of path.slice(0, -1)) target = target[part];
        Promise.resolve(target[path.at(-1)](...arguments[1])).then(
          (value) => done({ ok: true, value: value === undefined ? null : value }),
          (error) => done({ ok: false, error: String(error) }));`,
      args: [path, args],
    });
  }

  // From now on the page keeps the title of every toast it shows; `toasts()` answers them.
  recordToasts() {
    return this.execute(`
      window.e2eToasts = [];
      new MutationObserver((changes) => {
        for (const change of changes) for (const node of change.addedNodes) {
          const title = node.querySelector?.('.toast-title');
          if (title) window.e2eToasts.push(title.textContent);
        }
      }).observe(document.body, { childList: true, subtree: true });
      return null;`);
  }

  toasts() {
    return this.execute('return window.e2eToasts;');
  }

  // Errors the page wrote to its console, as the app forwarded them to its output. The page
  // reads the remote and version statuses at start; their commands are not in this version.
  pageErrors() {
    const notBuilt = /"Command (settings_get_remote_config|settings_get_remote_sync_config|remote_get_sync_status|github_get_status|version_manager_get_status) not found"/;
    return this.output.lines().filter((line) => line.startsWith('[Mendrel Renderer:3]') && !notBuilt.test(line));
  }

  async windowRect() {
    return this.request('GET', '/window/rect');
  }

  async screenshot(name) {
    // The web view hands WebDriver its last composited frame: let the current state reach one first.
    await this.request('POST', '/execute/async', {
      script: 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));',
      args: [],
    });
    const png = await this.request('GET', '/screenshot');
    mkdirSync(ARTIFACTS, { recursive: true });
    const file = join(ARTIFACTS, `${name}.png`);
    writeFileSync(file, Buffer.from(png, 'base64'));
    return file;
  }

  // Waits until the page from the app's own origin has loaded and the window is shown.
  async waitUntilShown(options = {}) {
    await waitFor(
      () => this.execute("return document.readyState === 'complete' && location.href.startsWith('mendrel://localhost/');"),
      { what: 'the page to load', ...options },
    );
    await waitFor(async () => (await this.invoke('plugin:window|is_visible')).value === true, {
      what: 'the window to be shown',
      ...options,
    });
  }

  // Adds `folder` to the workspace and reloads the page, which loads the workspace as a new launch would.
  async addWorkspaceFolder(folder) {
    const added = await this.invoke('workspace_add_folders', { folderPaths: [folder] });
    if (!added.ok) throw new Error(`adding ${folder} failed: ${JSON.stringify(added)}`);
    await this.reload();
  }

  // Reloads the page and waits for the new one: until the reload begins, the old page still
  // answers as loaded.
  async reload() {
    await this.execute('window.mendrelTestOldPage = true; location.reload(); return null;');
    await waitFor(() => this.execute('return window.mendrelTestOldPage === undefined;'), { what: 'the old page to go' });
    await this.waitUntilShown();
  }

  // Shows the active document in the source editor (documents open in the rendered editor), for
  // tests about the document's exact text rather than about editing it.
  async showSource() {
    // A long document takes a while to open in the rendered editor first.
    await waitFor(() => this.execute("return document.querySelector('.mendrel-editor, .mendrel-source-editor') !== null;"), {
      timeoutMs: 120_000,
      what: 'an editor',
    });
    await this.execute(`document.querySelector('button[title="Switch to Source Mode"]')?.click(); return null;`);
    await waitFor(() => this.execute("return document.querySelector('.mendrel-source-textarea') !== null;"), {
      timeoutMs: 120_000,
      what: 'the source editor',
    });
  }

  // The X window of the main window, for real pointer and keyboard input.
  // Searched by the app's own process, since an app of an earlier test may still be closing its
  // window, and by the exact title: xdotool matches names without case, and GTK's own short-lived
  // windows are called "mendrel".
  async windowId() {
    const pid = await this.appPid();
    this.x11Window ??= await waitFor(async () => (await windowsTitled(pid, 'Mendrel'))[0] ?? null, {
      what: 'the main window on the display',
    });
    return this.x11Window;
  }

  // The app's process: the child WebKitWebDriver started from BINARY.
  async appPid() {
    this.pid ??= await waitFor(() => childRunning(this.driver.pid, BINARY), { what: 'the app process' });
    return this.pid;
  }

  // The screen point at a fraction of the visible part of the first element matching `selector`
  // (the middle by default).
  async screenPoint(selector, { x = 0.5, y = 0.5 } = {}) {
    const box = await waitFor(
      () =>
        this.execute(
          `const node = document.querySelector(arguments[0]);
           if (!node) return null;
           let { left, top, right, bottom } = node.getBoundingClientRect();
           // Only the part a user can see: a scrolled editor's box reaches under the header.
           for (let parent = node.parentElement; parent; parent = parent.parentElement) {
             if (getComputedStyle(parent).overflow === 'visible') continue;
             const clip = parent.getBoundingClientRect();
             left = Math.max(left, clip.left);
             top = Math.max(top, clip.top);
             right = Math.min(right, clip.right);
             bottom = Math.min(bottom, clip.bottom);
           }
           left = Math.max(left, 0);
           top = Math.max(top, 0);
           right = Math.min(right, innerWidth);
           bottom = Math.min(bottom, innerHeight);
           return right > left && bottom > top ? { left, top, width: right - left, height: bottom - top } : null;`,
          [selector],
        ),
      { what: `${selector} on screen` },
    );
    const origin = await x11('xdotool', ['getwindowgeometry', '--shell', await this.windowId()]);
    const at = (name) => Number(new RegExp(`^${name}=(-?\\d+)$`, 'm').exec(origin)[1]);
    return { x: Math.round(at('X') + box.left + box.width * x), y: Math.round(at('Y') + box.top + box.height * y) };
  }

  // Clicks the first element matching `selector` whose text includes `text`, through the DOM:
  // WebDriver's own click can hang on some buttons under Xvfb, and this runs the same handler.
  clickByText(selector, text) {
    return waitFor(
      () =>
        this.execute(
          `const node = [...document.querySelectorAll(arguments[0])].find((candidate) => candidate.textContent.includes(arguments[1]));
           node?.click();
           return node !== undefined;`,
          [selector, text],
        ),
      { what: `${selector} "${text}"` },
    );
  }

  // Clicks with the real X pointer.
  async pointerClick(point, { button = 1 } = {}) {
    await x11('xdotool', ['mousemove', String(point.x), String(point.y)]);
    await x11('xdotool', ['click', String(button)]);
  }

  // Opens the context menu of `selector` with a right click and clicks its entry `label`.
  async pointerMenuChoice(selector, label) {
    await this.pointerClick(await this.screenPoint(selector), { button: 3 });
    await this.pointerMenuEntry(label);
  }

  // Clicks the entry `label` of the open context menu.
  async pointerMenuEntry(label) {
    await waitFor(
      () =>
        this.execute(
          `for (const marked of document.querySelectorAll('[data-e2e-choice]')) marked.removeAttribute('data-e2e-choice');
           const item = [...document.querySelectorAll('.context-menu-item')].find((node) => node.textContent.trim() === arguments[0]);
           item?.setAttribute('data-e2e-choice', '');
           return item !== undefined;`,
          [label],
        ),
      { what: `the menu entry ${label}` },
    );
    await this.pointerClick(await this.screenPoint('[data-e2e-choice]'));
  }

  // Presses at `from`, moves to `to` in small steps (drag sources need motion), releases there.
  async pointerDrag(from, to, { steps = 12 } = {}) {
    await x11('xdotool', ['mousemove', String(from.x), String(from.y), 'mousedown', '1']);
    for (let step = 1; step <= steps; step++) {
      const x = Math.round(from.x + ((to.x - from.x) * step) / steps);
      const y = Math.round(from.y + ((to.y - from.y) * step) / steps);
      await x11('xdotool', ['mousemove', String(x), String(y)]);
      await sleep(40);
    }
    // A drop goes where the page last answered a drag motion. Should the page have stalled during
    // the moves (a garbage collection can take a few hundred milliseconds), the motions it missed
    // leave that answer behind the pointer: wait until the page runs again, and move once more
    // over the target, as a hand does, so the drop lands where the pointer is.
    await this.execute('return true;');
    await x11('xdotool', ['mousemove', String(to.x + 1), String(to.y)]);
    await sleep(100);
    await x11('xdotool', ['mousemove', String(to.x), String(to.y)]);
    await sleep(200);
    await x11('xdotool', ['mouseup', '1']);
  }

  // Presses keys on the real keyboard, into the window that has the focus, e.g. keys('ctrl+s').
  async keys(...chords) {
    await x11('xdotool', ['key', ...chords]);
  }

  // Types text on the real keyboard into the window that has the focus.
  async typeText(text) {
    await x11('xdotool', ['type', '--delay', '20', text]);
  }

  // Answers the app's native file dialog titled `title` by typing `path` into its name field.
  async answerFileDialog(title, path) {
    const pid = await this.appPid();
    const dialog = await waitFor(async () => (await windowsTitled(pid, title))[0] ?? null, { what: `the dialog "${title}"` });
    // Focused directly: without a window manager there is no activation to ask for.
    await x11('xdotool', ['windowfocus', '--sync', dialog]);
    await this.keys('ctrl+a');
    await this.typeText(path);
    await this.keys('Return');
    await waitFor(async () => (await windowsTitled(pid, title)).length === 0, { what: `the dialog "${title}" to close` });
  }

  // The app's web processes. WebDriver ends its session when the page's process dies.
  async webProcessPids() {
    return childPids(await this.appPid()).filter((pid) => executable(pid)?.endsWith('/WebKitWebProcess'));
  }

  // The environment of each process WebKit started for the app (web, network), by its program.
  async webKitEnvironments() {
    const appPid = await this.appPid();
    const threads = readdirSync(`/proc/${appPid}/task`).map(Number);
    return threads
      .flatMap((thread) => childPids(appPid, thread))
      .map((pid) => ({ program: executable(pid), pid }))
      .filter(({ program }) => /\/WebKit\w+Process$/.test(program ?? ''))
      .map(({ program, pid }) => ({ program, variables: readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean) }));
  }

  // A confirmation the page asked for: the program's own dialog, a window titled like the main
  // one. While it is open the page waits, so only X calls reach the app until it is answered.
  async confirmationWindows() {
    const main = await this.windowId();
    return (await windowsTitled(await this.appPid(), 'Mendrel')).filter((id) => id !== main);
  }
  async waitForConfirmation() {
    const [dialog] = await waitFor(async () => ((await this.confirmationWindows()).length === 1 ? this.confirmationWindows() : null), {
      what: 'a confirmation window titled "Mendrel"',
    });
    return dialog;
  }
  // Enter accepts, Escape declines.
  async answerConfirmation(dialog, accept) {
    await x11('xdotool', ['windowactivate', '--sync', dialog]);
    await this.keys(accept ? 'Return' : 'Escape');
  }

  // Ends the session and waits until the app has exited, so the next test meets none of its windows.
  async stop() {
    const pid = this.pid ?? childRunning(this.driver.pid, BINARY);
    try {
      await this.request('DELETE', '');
    } catch {
      // The app may already be gone.
    }
    await stopProcess(this.driver);
    if (pid) await stopPid(pid);
  }
}

export async function stopProcess(child, timeoutMs = 5000) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((done) => child.once('exit', done));
  child.kill('SIGTERM');
  const result = await Promise.race([exited.then(() => true), sleep(timeoutMs).then(() => false)]);
  if (!result) {
    child.kill('SIGKILL');
    await exited;
  }
}

// The pids of the children of `parentPid`.
function childPids(parentPid, thread = parentPid) {
  try {
    return readFileSync(`/proc/${parentPid}/task/${thread}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

function executable(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null; // gone meanwhile
  }
}

// The pid of a running descendant of `parentPid` (a child, or the child of a wrapper
// script) whose executable is `binary`, or null.
function childRunning(parentPid, binary) {
  for (const child of childPids(parentPid)) {
    if (executable(child) === binary) return child;
    const below = childRunning(child, binary);
    if (below) return below;
  }
  return null;
}

// Whether a process runs (an ended one its parent has not reaped counts as ended).
export function pidAlive(pid) {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').match(/^\d+ \(.*\) Z/);
  } catch {
    return false;
  }
}

// Waits for `pid` to exit, then kills it when it has not within `timeoutMs`.
async function stopPid(pid, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  while (pidAlive(pid) && Date.now() < deadline) await sleep(50);
  if (pidAlive(pid)) process.kill(pid, 'SIGKILL');
}

// Starts WebKitWebDriver and, through it, the app with `env` (see freshEnvironment).
// `launcher` replaces the program WebKitWebDriver starts, e.g. a script that runs the app
// and records how it ended.
export async function startApp({ env = freshEnvironment('app'), timeoutMs = DEFAULT_TIMEOUT_MS, launcher = BINARY } = {}) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...env, MENDREL_AUTOMATION: '1' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const log = new OutputLog(driver);
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitFor(async () => (await fetch(`${base}/status`)).ok, { timeoutMs, what: 'WebKitWebDriver' });
    const response = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: launcher, args: [] } } },
      }),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`session not created: ${JSON.stringify(reply.value)}\n${log.text}`);
    return new AppSession(driver, log, base, reply.value.sessionId);
  } catch (error) {
    await stopProcess(driver);
    throw error;
  }
}

// Starts the app directly, without WebDriver (single-instance behaviour applies).
export function launchDirect({ env, args = [] }) {
  const child = spawn(BINARY, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  child.output = new OutputLog(child);
  child.exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));
  return child;
}

// The visible windows of process `pid` titled exactly `title`: xdotool matches names without
// case, and GTK's short-lived windows are called "mendrel".
async function windowsTitled(pid, title) {
  const found = await x11('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid), '--name', `^${title}$`]).catch(() => '');
  const titled = [];
  for (const id of found.split('\n').filter(Boolean)) {
    if ((await x11('xdotool', ['getwindowname', id]).catch(() => '')) === title) titled.push(id);
  }
  return titled;
}

// Runs an X11 tool (xdotool, xprop) against the test display.
export function x11(tool, args) {
  return new Promise((done, reject) => {
    execFile(tool, args, { timeout: 10_000 }, (error, stdout) => (error ? reject(error) : done(stdout.trim())));
  });
}

// Starts openbox when no window manager runs yet (window states need one).
export async function ensureWindowManager() {
  const wm = spawn('openbox', [], { stdio: 'ignore' });
  await sleep(500);
  return wm;
}
