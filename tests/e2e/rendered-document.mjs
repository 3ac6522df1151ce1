// A document opened in the rendered editor of a fresh app, and the checks the editor's
// end-to-end tests make of it: its text, its unsaved mark, and the file after a save.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { freshEnvironment, startApp, waitFor, x11 } from './harness.mjs';

export const typeKeys = (text, delay = 50) => x11('xdotool', ['type', '--delay', String(delay), text]);
export const editorText = (app) => app.execute("return document.querySelector('.mendrel-prosemirror')?.textContent ?? null;");
export const isDirty = (app) =>
  app.execute("return document.querySelector('.editor-tab.active .editor-tab-dirty')?.classList.contains('is-dirty') ?? false;");
export const count = (app, selector) => app.execute(`return document.querySelectorAll(${JSON.stringify(selector)}).length;`);

/**
 * Starts the app with auto-save off and a workspace folder holding `fileName` with `text`, and
 * waits (by default as long as any wait) until the rendered editor shows `shownText`;
 * `extraEnv` adds variables to the app's environment.
 */
export async function openRenderedDocument(name, fileName, text, shownText, { timeoutMs, extraEnv } = {}) {
  const env = freshEnvironment(name, extraEnv);
  const workspace = join(env.HOME, 'Notes');
  mkdirSync(workspace, { recursive: true });
  const file = join(workspace, fileName);
  writeFileSync(file, text);
  const app = await startApp({ env });
  await app.waitUntilShown();
  const set = await app.invoke('settings_set_auto_save', { enabled: false });
  assert.equal(set.ok, true, JSON.stringify(set));
  await app.addWorkspaceFolder(workspace);
  await waitFor(async () => (await editorText(app))?.includes(shownText), { timeoutMs, what: 'the document in the rendered editor' });
  return { app, workspace, file };
}

// Saves with Ctrl+S and waits until the file holds `expected` (a predicate over its text).
export async function saveAndRead(app, file, expected, what) {
  await app.keys('ctrl+s');
  let text = '';
  await waitFor(() => expected((text = readFileSync(file, 'utf8'))), { what }).catch((error) => {
    throw new Error(`${error.message}; the file holds ${JSON.stringify(text)}`);
  });
  return text;
}
