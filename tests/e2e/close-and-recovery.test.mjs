// No text is lost when the window goes: Alt+F4 through the window manager saves what is
// pending and asks about unsaved work like the title bar's close; a web process that dies is
// replaced and the unsaved text comes back; so does the text of an app killed outright, saved
// beside a version another program wrote meanwhile, while a clean save leaves nothing behind to
// bring back.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { ensureWindowManager, freshEnvironment, pidAlive, startApp, stopProcess, waitFor, x11 } from './harness.mjs';

const ORIGINAL = '# Alpha\n\nFirst text.\n';

// One app on a fresh workspace with alpha.md open, auto-save as asked, in the source editor unless
// `source` is false.
async function openAlpha(name, { autoSave, env = freshEnvironment(name), source = true }) {
  const workspace = join(env.HOME, 'Notes');
  const file = join(workspace, 'alpha.md');
  if (!existsSync(file)) {
    mkdirSync(workspace, { recursive: true });
    writeFileSync(file, ORIGINAL);
  }
  const app = await startApp({ env });
  await app.waitUntilShown();
  // The page reads the auto-save setting as it starts: the reload after the folder reads it again.
  const set = await app.invoke('settings_set_auto_save', { enabled: autoSave });
  assert.equal(set.ok, true, JSON.stringify(set));
  await app.addWorkspaceFolder(workspace);
  // The text is typed and checked in the source editor, as it is written to the file.
  if (source) await app.showSource();
  await waitFor(async () => (await editorText(app))?.includes('First text.'), { what: 'alpha.md in the editor' });
  return { app, env, file, drafts: join(env.XDG_DATA_HOME, 'app.mendrel.desktop', 'drafts') };
}

// The text of the editor shown: the source editor, or the rendered one a new start opens in.
const editorText = (app) =>
  app.execute("return document.querySelector('.mendrel-source-textarea, .mendrel-prosemirror')?.textContent ?? null;");
const toastTitles = (app) => app.execute("return [...document.querySelectorAll('.toast-title')].map((node) => node.textContent);");
// The kept drafts, without a write in progress.
const draftFiles = (folder) => (existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith('.json')) : []);

// Waits until a kept draft holds `text`: drafts follow the typing a moment later.
const waitForDraft = (folder, text) =>
  waitFor(() => draftFiles(folder).some((name) => readFileSync(join(folder, name), 'utf8').includes(text)), {
    what: `a draft with ${text}`,
  });

// Types at the end of the editor through WebDriver's keyboard.
async function typeAtEnd(app, text) {
  const editor = await app.request('POST', '/element', { using: 'css selector', value: '.mendrel-source-textarea' });
  const id = Object.values(editor)[0];
  await app.request('POST', `/element/${id}/click`, {});
  await app.execute(`
    const range = document.createRange();
    range.selectNodeContents(document.querySelector('.mendrel-source-textarea'));
    range.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    return null;`);
  await app.request('POST', `/element/${id}/value`, { text });
}

// Alt+F4 on the real keyboard, handled by the window manager.
async function altF4(app) {
  await x11('xdotool', ['windowactivate', '--sync', await app.windowId()]);
  await app.keys('alt+F4');
}

async function waitForExit(pid) {
  await waitFor(() => !pidAlive(pid), { what: 'the app to end' });
}

describe('closing the window through the window manager', () => {
  let wm;
  before(async () => {
    wm = await ensureWindowManager();
  });
  after(() => stopProcess(wm));

  test('with auto-save on, a word typed just before Alt+F4 is saved, and nothing asks', async () => {
    const { app, file, drafts } = await openAlpha('close-autosave', { autoSave: true });
    try {
      const pid = await app.appPid();
      await typeAtEnd(app, 'Last word.');
      await altF4(app);
      await waitForExit(pid);
      assert.match(readFileSync(file, 'utf8'), /^# Alpha\n\nFirst text\.Last word\.\n?$/);
      assert.deepEqual(draftFiles(drafts), []);
    } finally {
      await app.stop();
    }
  });

  // Keys the web view still holds when the close arrives reach the page before it saves.
  for (const source of [true, false]) {
    test(`keys typed at once before Alt+F4 are all saved, in the ${source ? 'source' : 'rendered'} editor`, async () => {
      const typed = ' and these last words were typed at once';
      const { app, file } = await openAlpha(`close-typing-${source ? 'source' : 'rendered'}`, { autoSave: true, source });
      try {
        const pid = await app.appPid();
        await x11('xdotool', ['windowactivate', '--sync', await app.windowId()]);
        await app.pointerClick(await app.screenPoint(source ? '.mendrel-source-textarea' : '.mendrel-prosemirror p'));
        await app.keys('ctrl+End');
        await x11('xdotool', ['type', '--delay', '0', typed]);
        await x11('xdotool', ['key', 'alt+F4']);
        // Keys the page took after its save leave unsaved text, which the close asks about.
        await waitFor(async () => !pidAlive(pid) || (await app.confirmationWindows()).length > 0, { what: 'the app to end' }).catch(
          async (error) => {
            await app.screenshot(`close-typing-${source ? 'source' : 'rendered'}`).catch(() => {});
            throw new Error(`${error.message}; the file holds ${JSON.stringify(readFileSync(file, 'utf8'))}`);
          },
        );
        assert.equal(pidAlive(pid), false, 'the close asked about unsaved text: keys reached the page after its save');
        assert.match(readFileSync(file, 'utf8'), new RegExp(`First text\\.\\n?${typed}\\n?$`));
      } finally {
        await app.stop();
      }
    });
  }

  test('with auto-save off, Alt+F4 asks about the unsaved tab: declining keeps the window, accepting discards', async () => {
    const { app, file, drafts } = await openAlpha('close-ask', { autoSave: false });
    try {
      const pid = await app.appPid();
      await typeAtEnd(app, 'Unsaved word.');
      await altF4(app);
      await app.answerConfirmation(await app.waitForConfirmation(), false);
      await waitFor(async () => (await app.confirmationWindows()).length === 0, { what: 'Escape to decline' });
      await sleep(500);
      assert.equal(pidAlive(pid), true, 'the app still runs');
      assert.ok((await editorText(app)).includes('Unsaved word.'));
      assert.equal(await app.invoke('plugin:window|is_visible').then((answer) => answer.value), true);
      assert.equal(draftFiles(drafts).length, 1, 'the unsaved text is kept as a draft meanwhile');

      await altF4(app);
      await app.answerConfirmation(await app.waitForConfirmation(), true);
      await waitForExit(pid);
      assert.equal(readFileSync(file, 'utf8'), ORIGINAL);
      assert.deepEqual(draftFiles(drafts), [], 'discarded work leaves no draft to bring back');
    } finally {
      await app.stop();
    }
  });
});

describe('a web process that dies', () => {
  let wm;
  let session;
  before(async () => {
    wm = await ensureWindowManager();
    session = await openAlpha('web-process', { autoSave: false });
  });
  after(async () => {
    await session?.app.stop();
    await stopProcess(wm);
  });

  // WebDriver ends its session with the page's process: after the kill the app is reached
  // through its log, the real keyboard and the files alone.
  test('is replaced: the page reloads, says so, the unsaved text comes back and the page works', async () => {
    const { app, file, drafts } = session;
    await typeAtEnd(app, 'Words before the crash.');
    await waitForDraft(drafts, 'Words before the crash.');
    const pid = await app.appPid();
    const pids = await app.webProcessPids();
    assert.ok(pids.length > 0, 'the app has a web process');
    for (const webPid of pids) process.kill(webPid, 'SIGKILL');

    await app.output.waitForLine(/web process of window "main" crashed; reloading the page/);
    await app.output.waitForLine(/\[Mendrel Recovery\] The page was loaded again after its web process ended/);
    await app.output.waitForLine(/\[Mendrel Recovery\] Unsaved changes restored: alpha\.md/);
    assert.equal(pidAlive(pid), true);
    assert.equal(readFileSync(file, 'utf8'), ORIGINAL);

    // The new page takes keys: Ctrl+S saves the restored text, and its draft goes.
    await x11('xdotool', ['windowactivate', '--sync', await app.windowId()]);
    await app.keys('ctrl+s');
    await waitFor(() => readFileSync(file, 'utf8').includes('Words before the crash.'), { what: 'the restored text saved' });
    await waitFor(() => draftFiles(drafts).length === 0, { what: 'the draft to go' });
    await altF4(app);
    await waitForExit(pid);
  });
});

// An app with auto-save off killed once the text typed into alpha.md is kept as a draft.
async function killedWithDraft(name) {
  const first = await openAlpha(name, { autoSave: false });
  try {
    await typeAtEnd(first.app, 'Typed before the kill.');
    await waitForDraft(first.drafts, 'Typed before the kill.');
    process.kill(await first.app.appPid(), 'SIGKILL');
  } finally {
    await first.app.stop();
  }
  return first;
}

describe('an app killed outright', () => {
  test('brings its unsaved text back over a file changed meanwhile: the save keeps the other version beside it', async () => {
    const first = await killedWithDraft('killed-changed');
    const outside = `${ORIGINAL}\nWritten by another program meanwhile.\n`;
    writeFileSync(first.file, outside);

    const second = await startApp({ env: first.env });
    try {
      await second.waitUntilShown();
      await waitFor(async () => (await editorText(second))?.includes('Typed before the kill.'), { what: 'the restored text' });
      await second.pointerClick(await second.screenPoint('.mendrel-prosemirror p'));
      await second.keys('ctrl+s');
      await waitFor(() => readFileSync(first.file, 'utf8').includes('Typed before the kill.'), { what: 'the restored text saved' });
      const kept = readdirSync(join(first.env.HOME, 'Notes')).filter((name) => name !== 'alpha.md');
      assert.equal(kept.length, 1, `the other version kept beside the file: ${JSON.stringify(kept)}`);
      assert.equal(readFileSync(join(first.env.HOME, 'Notes', kept[0]), 'utf8'), outside);
      await waitFor(async () => (await toastTitles(second)).includes('Both Versions Kept'), { what: 'the notice of both versions' });
    } finally {
      await second.stop();
    }
  });

  test('brings its unsaved text back at the next start; after a clean save nothing comes back', async () => {
    const first = await killedWithDraft('app-killed');

    const second = await startApp({ env: first.env });
    try {
      await second.waitUntilShown();
      await waitFor(async () => (await editorText(second))?.includes('Typed before the kill.'), {
        what: 'the text typed before the kill',
      });
      assert.ok((await toastTitles(second)).includes('Unsaved Changes Restored'));
      assert.equal(readFileSync(first.file, 'utf8'), ORIGINAL);
      await second.invoke('settings_set_auto_save', { enabled: true });
      await second.reload();
      // Auto-save writes the restored text; the draft goes with it.
      await waitFor(() => readFileSync(first.file, 'utf8').includes('Typed before the kill.'), { what: 'the auto-save' });
      await waitFor(() => draftFiles(first.drafts).length === 0, { what: 'the draft to go' });
    } finally {
      await second.stop();
    }

    const third = await startApp({ env: first.env });
    try {
      await third.waitUntilShown();
      await waitFor(async () => (await editorText(third))?.includes('Typed before the kill.'), { what: 'the saved text' });
      await sleep(500);
      assert.equal((await toastTitles(third)).includes('Unsaved Changes Restored'), false);
      assert.equal(await third.execute("return document.querySelector('.editor-tab-dirty.is-dirty') === null;"), true);
    } finally {
      await third.stop();
    }
  });
});
