// A document that would run script in the page, opened in the real app: frames whose source
// hides a javascript: URL or points at the app's own origin, script in an export, and nesting
// deep enough to stop the page. None may reach the native side, and the window keeps answering.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp, waitFor } from './harness.mjs';
import { editorText } from './rendered-document.mjs';

const REMOTE = 'allow-scripts allow-same-origin allow-popups allow-presentation';

// Script a frame would run with the page's origin: it creates the marker file `name`.
const createMarker = (folder, name) =>
  `parent.__MENDREL_IPC__.invoke('workspace_create_entry',{parentPath:'${folder}',entryType:'file',name:'${name}'})`;

// [case, the frame's src as the document holds it (given the marker's folder)]
const frameSources = [
  ['a tab inside the scheme', (folder) => `java\tscript:${createMarker(folder, 'tab.md')}`],
  ['a leading control character', (folder) => `\u0001javascript:${createMarker(folder, 'control.md')}`],
  ['upper case', (folder) => `JAVASCRIPT:${createMarker(folder, 'upper.md')}`],
  ['a line break inside the scheme', (folder) => `java\nscript:${createMarker(folder, 'newline.md')}`],
  [
    'a data: page',
    (folder) => `data:text/html;base64,${Buffer.from(`<script>${createMarker(folder, 'data.md')}</script>`).toString('base64')}`,
  ],
  ['about:srcdoc', () => 'about:srcdoc'],
  ['a relative source (the app itself)', () => 'index.html'],
  ['the app origin', () => 'mendrel://localhost/index.html'],
];
const MARKERS = ['tab.md', 'control.md', 'upper.md', 'newline.md', 'data.md'];

// Every frame the page draws: its attributes, and whether the page can reach into its document.
const drawnFrames = (app) =>
  app.execute(`return [...document.querySelectorAll('iframe')].map((frame) => {
    let reachable = false;
    try { reachable = frame.contentDocument !== null; } catch (error) {}
    return { src: frame.getAttribute('src'), sandbox: frame.getAttribute('sandbox'), reachable };
  });`);

// `text` is the document's text, or makes it from the workspace folder's path.
async function openDocument(name, text, shownText) {
  const env = freshEnvironment(name);
  const workspace = join(env.HOME, 'Notes');
  mkdirSync(workspace, { recursive: true });
  writeFileSync(join(workspace, 'a.md'), typeof text === 'function' ? text(workspace) : text);
  const app = await startApp({ env });
  await app.waitUntilShown();
  const started = Date.now();
  await app.addWorkspaceFolder(workspace);
  await waitFor(async () => (await editorText(app))?.includes(shownText), { what: 'the document in the rendered editor', timeoutMs: 90_000 });
  return { app, workspace, openedMs: Date.now() - started };
}

describe('frames of a document', () => {
  let app;
  let workspace;
  before(async () => {
    // The markers would be made in the workspace, where the command makes files.
    const frameDocument = (folder) =>
      ['Frames below.', ...frameSources.map(([, src]) => `<iframe src="${src(folder)}" width="80" height="40"></iframe>`), 'The end.', ''].join(
        '\n\n',
      );
    ({ app, workspace } = await openDocument('document-frames', frameDocument, 'The end.'));
    // Frames load and run in their own time.
    await new Promise((resolve) => setTimeout(resolve, 3000));
  });
  after(() => app?.stop());

  test('no frame reaches the native side', async () => {
    await app.screenshot('document-frames');
    const made = MARKERS.filter((name) => existsSync(join(workspace, name)));
    assert.deepEqual(made, []);
    assert.deepEqual(await app.invoke('settings_get_auto_save'), { ok: true, value: true });
  });

  test('only an https frame may run scripts, and no frame shares the page origin', async () => {
    const frames = await drawnFrames(app);
    assert.ok(frames.length > 0, 'frames are drawn');
    for (const frame of frames) {
      const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(frame.src ?? '')?.[1]?.toLowerCase();
      assert.equal(frame.sandbox, scheme === 'https' ? REMOTE : '', JSON.stringify(frame));
      assert.equal(frame.reachable, false, JSON.stringify(frame));
      assert.doesNotMatch(frame.src ?? '', /script:/i);
    }
    assert.ok(
      frames.every((frame) => frame.src !== 'index.html'),
      'a relative source loads nothing',
    );
  });

  test("the page's policy refuses inline script and javascript: URLs, and its own pages in frames", async () => {
    const outcome = await app.request('POST', '/execute/async', {
      script: `const done = arguments[0];
        const seen = [];
        document.addEventListener('securitypolicyviolation', (event) => seen.push(event.violatedDirective));
        window.e2eInline = false;
        const script = document.createElement('script');
        script.textContent = 'window.e2eInline = true;';
        document.head.append(script);
        let evaluated = false;
        try { evaluated = eval('true'); } catch (error) {}
        const link = document.createElement('a');
        link.href = 'javascript:window.e2eInline = true';
        document.body.append(link);
        link.click();
        link.remove();
        const frame = document.createElement('iframe');
        frame.src = 'mendrel://localhost/index.html';
        document.body.append(frame);
        setTimeout(() => {
          let framed = null;
          try { framed = frame.contentDocument?.querySelector('#root') !== null ? 'the app' : 'empty'; } catch (error) { framed = 'refused'; }
          frame.remove();
          done({ inline: window.e2eInline, evaluated, framed, seen: [...new Set(seen)].sort() });
        }, 1500);`,
      args: [],
    });
    assert.equal(outcome.inline, false);
    assert.equal(outcome.evaluated, false);
    assert.notEqual(outcome.framed, 'the app');
    assert.ok(outcome.seen.some((directive) => directive.startsWith('script-src')), JSON.stringify(outcome.seen));
  });

  test("a same-origin frame's own event does not reach the relay", async () => {
    const outcome = await app.execute(`
      const frame = document.createElement('iframe');
      document.body.append(frame);
      const call = '{"command":"settings_set_auto_save","bytes":false,"args":{"enabled":false}}';
      const foreign = new frame.contentWindow.CustomEvent('mendrel-ipc-call', { detail: '1\\n' + call, cancelable: true });
      const untaken = window.dispatchEvent(foreign);
      const plain = new CustomEvent('mendrel-ipc-call', { detail: '2\\n' + call, cancelable: true });
      const untakenPlain = window.dispatchEvent(plain);
      frame.remove();
      return { untaken, untakenPlain };`);
    assert.deepEqual(outcome, { untaken: true, untakenPlain: true });
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(await app.invoke('settings_get_auto_save'), { ok: true, value: true });
  });
  test('a same-origin frame made by a script cannot call through its parent', async () => {
    // An empty frame shares the page's origin, and the page's policy: every way the page could
    // make it run `parent.__MENDREL_IPC__.invoke(...)` is refused. The relay itself cannot tell
    // such a call from the page's own, so no frame of the page's origin may run script.
    const call = "parent.e2eRan = true; parent.__MENDREL_IPC__.invoke('settings_set_auto_save', { enabled: false })";
    const outcome = await app.execute(
      `const call = arguments[0];
      const frame = document.createElement('iframe');
      document.body.append(frame);
      const inner = frame.contentWindow;
      const thrown = {};
      const attempt = (name, run) => { try { run(); } catch (error) { thrown[name] = error.name; } };
      attempt('eval', () => inner.eval(call));
      attempt('Function', () => inner.Function(call)());
      attempt('setTimeout', () => inner.setTimeout(call, 0));
      attempt('script element', () => {
        const script = inner.document.createElement('script');
        script.textContent = call;
        inner.document.body.append(script);
      });
      attempt('handler attribute', () => inner.document.body.setAttribute('onclick', call) || inner.document.body.click());
      attempt('document.write', () => inner.document.write('<script>' + call + '<' + '/script><img src=x onerror="' + call + '">'));
      attempt('javascript: URL', () => { inner.location.href = 'javascript:' + call; });
      return new Promise((done) => setTimeout(() => { frame.remove(); done({ ran: window.e2eRan ?? false, thrown }); }, 1000));`,
      [call],
    );
    assert.equal(outcome.ran, false, JSON.stringify(outcome));
    assert.equal(outcome.thrown.eval, 'EvalError', JSON.stringify(outcome));
    assert.equal(outcome.thrown.Function, 'EvalError', JSON.stringify(outcome));
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(await app.invoke('settings_get_auto_save'), { ok: true, value: true });
  });
});

describe('nesting deep enough to stop the page', () => {
  // [case, document, text the editor shows once it has read it]
  const documents = [
    ['3,000 nested list markers', `${'- '.repeat(3000)}deep list end\n`, 'deep list end'],
    ['5,000 nested quotes', `${'>'.repeat(5000)} deep quote end\n`, 'deep quote end'],
    ['50,000 opening brackets', `${'['.repeat(50000)} bracket end\n`, 'bracket end'],
  ];
  for (const [name, text, shown] of documents) {
    test(`${name} open within seconds and the window keeps answering`, async () => {
      const { app, openedMs } = await openDocument(`document-nesting-${shown.split(' ')[0]}`, `# Deep\n\n${text}`, shown);
      try {
        const asked = Date.now();
        const nested = await app.execute('return document.querySelectorAll(".mendrel-prosemirror blockquote, .mendrel-prosemirror li").length;');
        assert.ok(Date.now() - asked < 2000, 'the page answers at once');
        assert.ok(nested <= 64, `${nested} nested blocks drawn`);
        assert.ok(openedMs < 15_000, `opened in ${openedMs} ms`);
        assert.deepEqual(app.pageErrors().filter((line) => /Content Security Policy|Refused to/i.test(line)), []);
      } finally {
        await app.stop();
      }
    });
  }
});
