// A real document past the size the rendered editor opens by itself (READMEs from node_modules,
// joined) opens in the source editor with a note giving its size and why, while a short one opens
// rendered without it; the mode switch then shows the long one in the rendered editor anyway.
// Changed and then deleted by another program, it is reloaded and then kept as an untitled
// document, and the tab says so each time as it does for a short one, though taking in a text
// this long holds the page for seconds.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { realMarkdown } from '../../frontend/bench/longDocument.mjs';
import { freshEnvironment, startApp, waitFor } from './harness.mjs';

const TEXT = realMarkdown(2.5);

describe('a document too long to open rendered by itself', () => {
  let app;
  let file;
  before(async () => {
    const env = freshEnvironment('large-document');
    const workspace = join(env.HOME, 'Notes');
    mkdirSync(workspace, { recursive: true });
    writeFileSync(join(workspace, 'a-short.md'), '# Short\n\nA short note.\n');
    file = join(workspace, 'b-long.md');
    writeFileSync(file, TEXT);
    app = await startApp({ env });
    await app.waitUntilShown();
    await app.addWorkspaceFolder(workspace);
    await app.recordToasts();
    await waitFor(() => app.execute(`return document.querySelector('.mendrel-prosemirror')?.textContent.includes('A short note.');`), {
      what: 'the short note in the rendered editor',
    });
  });
  after(() => app?.stop());

  test('a short note opens rendered without the note; the long one opens as source with it', async () => {
    assert.equal(await app.execute(`return document.querySelector('.editor-size-note');`), null);
    await app.execute(`document.querySelector('[data-path="' + arguments[0] + '"]').click(); return null;`, [file]);
    const note = await waitFor(() => app.execute(`return document.querySelector('.editor-size-note')?.textContent ?? null;`), {
      what: 'the size note',
    });
    const megabytes = (TEXT.length / (1024 * 1024)).toFixed(1);
    assert.match(
      note,
      new RegExp(`^This document is ${megabytes.replace('.', '\\.')} MB: .* Switch to Rendered Mode to open it there anyway\\.$`),
    );
    assert.equal(await app.execute(`return document.querySelector('.mendrel-source-editor .cm-content') !== null;`), true);
  });

  test('the mode switch shows it in the rendered editor, and the file is left as it was', async () => {
    // Clicked after the call returns: the switch holds the page longer than one WebDriver call waits.
    await app.execute(`setTimeout(() => document.querySelector('button[title="Switch to Rendered Mode"]').click()); return null;`);
    await waitFor(
      () =>
        app.execute(`
          if (document.querySelector('.editor-recovery')) throw new Error(document.querySelector('.editor-recovery').dataset.error);
          const editor = document.querySelector('.mendrel-prosemirror[contenteditable="true"]')?.editor;
          return editor && editor.state.doc.childCount > 1000;`),
      { timeoutMs: 120_000, what: 'the long document in the rendered editor' },
    );
    assert.equal(await app.execute(`return document.querySelector('.editor-size-note');`), null);
    assert.equal(readFileSync(file, 'utf8'), TEXT);
    await app.screenshot('large-document-rendered');
  });

  const renderedText = () =>
    app.execute(
      `return document.querySelector('.mendrel-prosemirror[contenteditable="true"]')?.editor?.state.doc.textContent.slice(0, 200) ?? null;`,
    );
  const waitForToast = (title) =>
    waitFor(async () => (await app.toasts()).includes(title), {
      timeoutMs: 120_000,
      what: `the toast "${title}"`,
    });

  test('changed outside with no edits of its own, it takes the new text and says so', async () => {
    writeFileSync(file, `# Rewritten outside\n\n${TEXT}`);
    await waitForToast('File Updated');
    await waitFor(async () => (await renderedText())?.startsWith('Rewritten outside'), { timeoutMs: 120_000, what: 'the new text' });
  });

  test('deleted outside, its text stays open as an untitled document, and the tab says so', async () => {
    rmSync(file);
    await waitForToast('File Unavailable');
    await waitFor(
      () =>
        app.execute(`return document.querySelector('.editor-tab.active')?.getAttribute('data-tab-path').startsWith('mendrel-unsaved://');`),
      {
        what: 'the untitled tab',
      },
    );
    await waitFor(async () => (await renderedText())?.startsWith('Rewritten outside'), { timeoutMs: 120_000, what: 'the text kept' });
    await app.screenshot('large-document-deleted');
  });
});
