// A long document typed into with real keys: the status bar's counts follow each keystroke,
// the outline (lexed away from the page's thread) follows the headings, the saved file holds
// exactly the text in the editor, and a rewrite by another program reaches the editor.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp, waitFor, waitForValue } from './harness.mjs';

// About 1.2 MB: a heading every 40 lines.
const LINES = Array.from({ length: 12_000 }, (_, index) =>
  index % 40 === 0 ? `## Section ${index / 40}` : `Line ${index} of a long document, with *some* emphasis and \`code\`.`,
);
const TEXT = `${LINES.join('\n')}\n`;
const countWords = (text) => text.split(/\s+/).filter(Boolean).length;

describe('a long document', () => {
  let app;
  let file;
  before(async () => {
    const env = freshEnvironment('long-document');
    const workspace = join(env.HOME, 'Notes');
    mkdirSync(workspace, { recursive: true });
    file = join(workspace, 'long.md');
    writeFileSync(file, TEXT);
    app = await startApp({ env });
    await app.waitUntilShown();
    await app.addWorkspaceFolder(workspace);
    // The counts and the saved file are checked against the source text, key by key.
    await app.showSource();
    await waitFor(() => app.execute(`return !!document.querySelector('.mendrel-source-editor .cm-content');`), {
      what: 'the long document in the editor',
    });
  });
  after(() => app?.stop());

  const statusCounts = () =>
    app.execute(`return [...document.querySelectorAll('.statusbar-item')].slice(1, 3).map((item) => item.textContent);`);

  // Puts the caret at the end of the document and types there with real keys.
  const typeAtEnd = async (...chords) => {
    await app.execute(`
      const view = document.querySelector('.cm-content').cmTile.root.view;
      view.dispatch({ selection: { anchor: view.state.doc.length }, scrollIntoView: true });
      view.focus();
      return null;`);
    await app.keys(...chords);
  };

  test('the status bar counts words and characters as keys are typed', async () => {
    await waitForValue(statusCounts, [`${countWords(TEXT)} Words`, `${TEXT.length} Characters`], { what: 'the counts of the file' });
    await typeAtEnd('n', 'e', 'w', 'space', 'w', 'o', 'r', 'd', 's');
    const typed = `${TEXT}new words`;
    await waitForValue(statusCounts, [`${countWords(typed)} Words`, `${typed.length} Characters`], { what: 'the counts after typing' });
    // A key that splits a word adds one.
    await app.keys('Left', 'Left', 'space');
    await waitForValue(statusCounts, [`${countWords(typed) + 1} Words`, `${typed.length + 1} Characters`], { what: 'the counts after a split word' });
  });

  test('the outline lists the headings and follows a new one', async () => {
    await app.execute(`document.querySelector('[role="tab"][aria-label="Outline"]').click(); return null;`);
    const titles = () => app.execute(`return [...document.querySelectorAll('.outline-item-title')].map((item) => item.textContent);`);
    await waitFor(async () => (await titles()).length === 300, { timeoutMs: 90_000, what: 'the 300 headings of the document' });
    assert.deepEqual((await titles()).slice(0, 2), ['Section 0', 'Section 1']);
    await typeAtEnd('Return', 'numbersign', 'space', 'F', 'r', 'e', 's', 'h');
    await waitFor(async () => (await titles()).at(-1) === 'Fresh', { timeoutMs: 90_000, what: 'the new heading in the outline' });
    assert.equal((await titles()).length, 301);
    await app.screenshot('long-document-outline');
  });

  const editorText = () => app.execute(`return document.querySelector('.cm-content').cmTile.root.view.state.doc.toString();`);

  test('auto-save writes exactly the text in the editor', async () => {
    await waitFor(async () => readFileSync(file, 'utf8') === (await editorText()), { timeoutMs: 30_000, what: 'the file to hold the editor’s text' });
    const saved = readFileSync(file, 'utf8');
    assert.ok(saved.startsWith(TEXT.slice(0, -1)) && saved.endsWith('\n# Fresh'), saved.slice(-40));
    await waitForValue(() => app.execute(`return document.querySelector('.statusbar-item').textContent;`), 'Saved', { what: 'the saved state' });
  });

  test('a rewrite by another program shows in the editor, and a key typed after it is saved with it', async () => {
    // As long as before, so that only the words tell the texts apart.
    const saved = readFileSync(file, 'utf8');
    const outside = saved.replace('Section 0', 'Chapter 0');
    writeFileSync(file, outside);
    await waitFor(async () => (await editorText()) === outside, { timeoutMs: 30_000, what: 'the rewritten text in the editor' });
    await waitForValue(statusCounts, [`${countWords(outside)} Words`, `${outside.length} Characters`], { what: 'the counts of the rewritten text' });
    await typeAtEnd('x');
    await waitFor(() => readFileSync(file, 'utf8') === `${outside}x`, { timeoutMs: 30_000, what: 'the typed key saved after the rewrite' });
  });
});
