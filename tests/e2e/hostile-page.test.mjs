// Hostile and malformed input through the page's command channel: no message ends
// the process, only the app's top frame can make calls, and the AI settings say why
// a save was refused, within a bounded time even when the keyring is locked.
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { freshEnvironment, RAW_CALL, startApp, stopProcess, waitFor } from './harness.mjs';

const run = promisify(execFile);

// WebDriver's own click can hang on these buttons under Xvfb; the DOM click runs the same handler.
const click = (app, selector) =>
  waitFor(() => app.execute('const node = document.querySelector(arguments[0]); node?.click(); return node !== null;', [selector]), {
    what: selector,
  });

const openAiSettings = async (app) => {
  await click(app, '.sidebar-footer .nav-btn');
  await click(app, '.settings-nav-item:nth-of-type(5)');
  await waitFor(() => app.execute(`return document.querySelector('input[aria-label="Context Window"]') !== null;`), {
    what: 'the AI Model page',
  });
};

// Replaces a field's text as typing would, so React sees the change.
const fill = (app, label, text) =>
  app.execute(
    `const input = document.querySelector('input[aria-label="' + arguments[0] + '"]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[1]);
     input.dispatchEvent(new Event('input', { bubbles: true }));
     return null;`,
    [label, text],
  );

const toast = (app) =>
  app.execute(`const title = document.querySelector('.toast-title');
    return title ? { title: title.textContent, description: document.querySelector('.toast-desc')?.textContent ?? '' } : null;`);

describe('malformed page messages', () => {
  let app;
  before(async () => {
    app = await startApp({ env: freshEnvironment('hostile-messages') });
    await app.waitUntilShown();
  });
  after(() => app?.stop());

  const unreadable = 'The call could not be read: ';
  const cases = [
    ['a number as command', '{"command":5,"args":{}}', `${unreadable}invalid type: integer \`5\`, expected a string at line 1 column 12`],
    ['null as command', '{"command":null}', `${unreadable}invalid type: null, expected a string at line 1 column 15`],
    ['a text as bytes', '{"command":"settings_get_theme","bytes":"yes"}', `${unreadable}invalid type: string "yes", expected a boolean at line 1 column 45`],
    ['a text as drag', '{"drag":"yes"}', `${unreadable}invalid type: string "yes", expected a boolean at line 1 column 13`],
    ['a list as args', '{"command":"settings_get_theme","args":[1]}', `${unreadable}invalid type: sequence, expected a map for \`args\``],
    ['no JSON at all', 'hello', `${unreadable}expected value at line 1 column 1`],
    ['a configuration nested 100,000 deep', 'deep', `${unreadable}recursion limit exceeded at line 1 column 180`],
  ];
  for (const [name, text, error] of cases) {
    test(`${name} is refused with the reason and the app lives on`, async () => {
      const answer = await app.request('POST', '/execute/async', { script: RAW_CALL, args: [text] });
      assert.deepEqual(answer, { ok: false, error });
      assert.deepEqual(await app.invoke('settings_get_theme'), { ok: true, value: 'light' });
    });
  }

  test('a lone surrogate in a saved document is replaced, not refused as a foreign call', async () => {
    const folder = join(freshEnvironment('hostile-surrogate').HOME, 'notes');
    mkdirSync(folder);
    const file = join(folder, 'a.md');
    writeFileSync(file, 'old');
    assert.equal((await app.invoke('workspace_add_folders', { folderPaths: [folder] })).ok, true);
    assert.equal((await app.bridge('workspace.readMarkdown', file)).ok, true);
    const saved = await app.bridge('workspace.saveMarkdown', file, 'a\ud800b \udc00 \ud83d\ude00');
    assert.equal(saved.ok, true, saved.error);
    assert.equal(readFileSync(file, 'utf8'), 'a\ufffdb \ufffd \ud83d\ude00');
  });
});

describe('frames other than the top frame', () => {
  let app;
  before(async () => {
    app = await startApp({ env: freshEnvironment('hostile-frames') });
    await app.waitUntilShown();
  });
  after(() => app?.stop());

  test('the page world has no handler of its own: the channel is reachable only through the relay', async () => {
    assert.equal(await app.execute('return Boolean(window.webkit?.messageHandlers?.mendrel);'), false);
  });

  test('a sandboxed srcdoc frame given all the page has cannot switch auto-save off', async () => {
    assert.deepEqual(await app.invoke('settings_get_auto_save'), { ok: true, value: true });
    const tries = await app.request('POST', '/execute/async', {
      script: `const done = arguments[0];
        (async () => {
          // All the page could hand over: a message it intercepts on its way out, if any can be.
          let intercepted = null;
          const handlerType = window.webkit?.messageHandlers?.mendrel && Object.getPrototypeOf(window.webkit.messageHandlers.mendrel);
          if (handlerType) {
            const post = handlerType.postMessage;
            handlerType.postMessage = function (message) {
              intercepted ??= message;
              return post.call(this, message);
            };
          }
          await window.__MENDREL_IPC__.invoke('settings_set_auto_save', { enabled: true });
          const call = (intercepted ?? '{"command":"settings_set_auto_save","bytes":false,"args":{"enabled":true}}').replace('"enabled":true', '"enabled":false');
          const frameScript = \`
            const call = \${JSON.stringify(call)};
            const results = [];
            const attempts = [];
            const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.mendrel;
            results.push('handler ' + (handler ? 'present' : 'absent'));
            if (handler) attempts.push(handler.postMessage(call).then((answer) => 'posted: ' + answer, (error) => 'posted: ' + error));
            try {
              parent.dispatchEvent(new CustomEvent('mendrel-ipc-call', { detail: '1\\\\n' + call, cancelable: true }));
              results.push('parent event dispatched');
            } catch (error) {
              results.push('parent event refused: ' + error.name);
            }
            try {
              attempts.push(parent.__MENDREL_IPC__.invoke('settings_set_auto_save', { enabled: false }).then(() => 'invoked', String));
            } catch (error) {
              results.push('invoke refused: ' + error.name);
            }
            Promise.all(attempts).then((answers) => parent.postMessage(results.concat(answers), '*'));
          \`;
          const frame = document.createElement('iframe');
          frame.setAttribute('sandbox', 'allow-scripts');
          frame.srcdoc = '<script>' + frameScript + '<' + '/script>';
          const timer = setTimeout(() => done(['no answer from the frame']), 10000);
          window.addEventListener('message', function onMessage(event) {
            if (event.source !== frame.contentWindow) return;
            window.removeEventListener('message', onMessage);
            clearTimeout(timer);
            frame.remove();
            done(event.data);
          });
          document.body.appendChild(frame);
        })();`,
      args: [],
    });
    assert.deepEqual(await app.invoke('settings_get_auto_save'), { ok: true, value: true });
    // The page's policy holds in the srcdoc frame too: none of its inline script runs.
    assert.deepEqual(tries, ['no answer from the frame']);
  });
});

describe('AI settings refused', () => {
  test('a save the native side refuses shows its reason', async () => {
    const app = await startApp({ env: freshEnvironment('hostile-ai-reason') });
    try {
      await app.waitUntilShown();
      await openAiSettings(app);
      await fill(app, 'API Key', 'sk-test');
      await fill(app, 'Context Window', '');
      await click(app, '.settings-panel-footer button');
      const shown = await waitFor(() => toast(app), { what: 'the toast' });
      assert.deepEqual(shown, { title: 'Settings Not Saved', description: 'Invalid AI model configuration.' });
      await app.screenshot('hostile-ai-reason');
    } finally {
      await app.stop();
    }
  });
});

// A keyring of its own on a private session bus, locked: every write waits on an
// unlock prompt that nobody answers.
async function startLockedKeyring(env) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  let address = '';
  bus.stdout.setEncoding('utf8');
  bus.stdout.on('data', (chunk) => (address += chunk));
  await waitFor(() => address.includes('\n'), { what: 'the private session bus' });
  const busEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: address.trim() };
  const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: busEnv,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  keyring.stdin.end('e2e-locked');
  const call = (dest, path, ...args) => run('gdbus', ['call', '--session', '--dest', dest, '--object-path', path, ...args], { env: busEnv });
  const gdbus = (...args) => call('org.freedesktop.secrets', '/org/freedesktop/secrets', ...args);
  // Asked before our daemon holds its name, the bus would start another one, without the keyring.
  await waitFor(
    async () =>
      (await call('org.freedesktop.DBus', '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.secrets')).stdout.includes('true'),
    { what: 'the keyring daemon on the bus' },
  );
  await waitFor(
    async () => (await gdbus('--method', 'org.freedesktop.Secret.Service.ReadAlias', "'default'")).stdout.includes('/collection/login'),
    { what: 'the login keyring' },
  );
  await gdbus('--method', 'org.freedesktop.Secret.Service.Lock', "['/org/freedesktop/secrets/collection/login']");
  return { env: busEnv, stop: async () => Promise.all([stopProcess(keyring), stopProcess(bus)]) };
}

describe('a locked keyring', () => {
  let keyring;
  let app;
  before(async () => {
    keyring = await startLockedKeyring(freshEnvironment('hostile-locked-keyring'));
    app = await startApp({ env: keyring.env });
    await app.waitUntilShown();
  });
  after(async () => {
    await app?.stop();
    await keyring?.stop();
  });

  test('an AI settings save waits a bounded time without freezing the window, then writes nothing', async () => {
    await openAiSettings(app);
    await fill(app, 'API Key', 'sk-locked');
    await fill(app, 'Model', 'm');
    const started = Date.now();
    await click(app, '.settings-panel-footer button');
    // The window keeps answering while the store waits on the prompt.
    for (let i = 0; i < 3; i++) {
      const asked = Date.now();
      assert.equal(await app.execute('return document.querySelector(".settings-panel-footer button").disabled;'), true);
      assert.ok(Date.now() - asked < 2000, 'the page answered within 2 s during the wait');
    }
    const shown = await waitFor(() => toast(app), { what: 'the refusal', timeoutMs: 40_000 });
    assert.equal(shown.title, 'Settings Not Saved');
    assert.match(shown.description, /^Secure credential storage is unavailable: /);
    assert.ok(Date.now() - started < 30_000, 'answered within the bound');
    await app.screenshot('hostile-locked-keyring');
    assert.deepEqual(await app.invoke('settings_get_ai_config'), {
      ok: true,
      value: { apiKey: '', baseUrl: '', contextWindow: 0, model: '' },
    });
  });
});
