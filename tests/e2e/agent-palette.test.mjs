// The agent palette in the real app against a model stand-in: it opens under a selection, a
// request streams its steps, one request is stopped, an answer is inserted over the selection
// and marked AI-generated, typing inside it marks AI-edited, and both marks come back after a
// save and a reload. Also: sessions follow a switch between untitled tabs, the controls this
// version lacks are shown unavailable, and a document whose key is too long still saves quietly.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp, waitFor, x11 } from './harness.mjs';
import { startModelStandIn } from './model-stand-in.mjs';

const DOCUMENT = '# Notes\n\nFirst paragraph to improve.\n\nSecond paragraph.\n';
const ANSWER = 'Improved paragraph with **bold** words.';

const typeKeys = (text) => x11('xdotool', ['type', '--delay', '40', text]);
const count = (app, selector) => app.execute(`return document.querySelectorAll(${JSON.stringify(selector)}).length;`);
const texts = (app, selector) => app.execute(`return [...document.querySelectorAll(${JSON.stringify(selector)})].map((node) => node.textContent);`);

async function waitForPalette(app, shown) {
  await waitFor(async () => (await count(app, '.agent-overlay.is-visible')) === (shown ? 1 : 0), { what: shown ? 'the palette' : 'the palette hidden' });
}

async function send(app, prompt) {
  await waitFor(() => app.execute("return document.activeElement?.classList.contains('agent-prompt-input') ?? false;"), { what: 'the prompt field focused' });
  await typeKeys(prompt);
  await app.keys('Return');
}

describe('the agent palette', () => {
  let app;
  let model;
  let workspace;
  let file;

  before(async () => {
    model = await startModelStandIn();
    const env = freshEnvironment('agent-palette', {
      MENDREL_AGENT_BASE_URL: model.baseUrl,
      MENDREL_AGENT_API_KEY: 'e2e-key',
      MENDREL_AGENT_MODEL: 'stand-in/model',
    });
    workspace = join(env.HOME, 'Notes');
    mkdirSync(workspace, { recursive: true });
    file = join(workspace, 'notes.md');
    writeFileSync(file, DOCUMENT);
    app = await startApp({ env });
    await app.waitUntilShown();
    const set = await app.invoke('settings_set_auto_save', { enabled: false });
    assert.equal(set.ok, true, JSON.stringify(set));
    await app.addWorkspaceFolder(workspace);
    await waitFor(() => app.execute("return document.querySelector('.mendrel-prosemirror')?.textContent.includes('First paragraph') ?? false;"), {
      what: 'the document in the rendered editor',
    });
    await app.recordToasts();
  });

  after(async () => {
    await app?.stop();
    await model?.close();
  });

  test('opens under a selection, streams the steps of a request and inserts its answer over the selection', async () => {
    // Select the first paragraph with the real pointer and keyboard, then Ctrl+J.
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror p', { x: 0.002, y: 0.5 }));
    await app.keys('Home', 'shift+End');
    await app.keys('ctrl+j');
    await waitForPalette(app, true);
    const placed = await app.execute(`
      const palette = document.querySelector('.agent-overlay').getBoundingClientRect();
      const paragraph = document.querySelector('.mendrel-prosemirror p').getBoundingClientRect();
      return { below: palette.top >= paragraph.bottom, mode: document.querySelector('.agent-overlay').classList.contains('is-selection'),
               highlighted: CSS.highlights?.has('mendrel-agent-selection') ?? null };`);
    assert.deepEqual(placed, { below: true, mode: true, highlighted: true });

    model.answer(
      {
        content: null,
        reasoning: 'The paragraph needs a stronger verb.',
        tool_calls: [{ id: 'c1', type: 'function', function: { name: 'read_file', arguments: '{"input":{"path":"notes.md"}}' } }],
      },
      600,
    );
    model.answer({ content: ANSWER }, 1500);
    await send(app, 'Improve this paragraph');

    // The steps show while the request still runs.
    await waitFor(async () => (await count(app, '.agent-answer.is-pending .agent-tool-row.is-thinking')) === 1, { what: 'the reasoning row while pending' });
    await waitFor(async () => (await count(app, '.agent-answer.is-pending .agent-tool-row.is-tool')) === 1, { what: 'the tool row while pending' });
    assert.equal(await count(app, '.agent-send-button.is-stop'), 1, 'the stop button while the request runs');
    await waitFor(async () => (await texts(app, '.agent-answer.is-complete .agent-ai-markdown')).join('').includes('Improved paragraph'), {
      what: 'the rendered answer',
    });
    assert.deepEqual(await texts(app, '.agent-tool-row.is-thinking .agent-tool-action'), ['Thinking']);
    assert.deepEqual(await texts(app, '.agent-tool-row.is-tool .agent-tool-action'), ['Read file']);
    const user = model.requests.at(-2).body.messages.at(-1).content;
    assert.match(user, /First paragraph to improve\./, 'the selected text reaches the model');
    await app.screenshot('agent-palette-answer');

    // Insert with the real pointer: the press inserts, the click after it does not again.
    await app.pointerClick(await app.screenPoint('button[aria-label="Insert AI response"]'));
    await waitFor(async () => (await app.toasts()).includes('Inserted'), { what: 'the toast "Inserted"' });
    await sleep(300);
    assert.equal(await count(app, '.mendrel-prosemirror section.mendrel-ai-generated-block'), 1, 'one AI block');
    const editor = await app.execute("return document.querySelector('.mendrel-prosemirror').textContent;");
    assert.ok(!editor.includes('First paragraph'), `the selected paragraph was replaced: ${editor}`);
    assert.ok(editor.includes('Second paragraph'), editor);
    assert.deepEqual(await texts(app, '.mendrel-ai-generated-block .mendrel-ai-generated-text'), ['Improved paragraph with ', 'bold', ' words.']);
    await app.screenshot('agent-palette-inserted');
  });

  test('stops a running request, keeping the message and showing nothing more of it', async () => {
    model.answer({ content: 'Too late.' }, 2500);
    const before = model.requests.length;
    await app.pointerClick(await app.screenPoint('.agent-prompt-input'));
    await send(app, 'Take your time');
    await waitFor(() => model.requests.length > before, { what: 'the model request' });
    await app.pointerClick(await app.screenPoint('button[aria-label="Stop response"]'));
    await waitFor(async () => (await count(app, '.agent-send-button.is-stop')) === 0, { what: 'the request stopped' });
    await sleep(3000);
    const last = await app.execute(
      "const pages = document.querySelectorAll('.agent-qa-paper'); const page = pages[pages.length - 1]; return { prompt: page.querySelector('.agent-user-prompt').textContent, answer: page.querySelector('.agent-answer').className, text: page.querySelector('.agent-answer').textContent };",
    );
    assert.equal(last.prompt, 'Take your time');
    assert.match(last.answer, /is-complete/);
    assert.ok(!last.text.includes('Too late'), last.text);
  });

  test('typing inside the answer marks it edited, and both marks survive a save and a reload', async () => {
    await app.keys('Escape');
    await waitForPalette(app, false);
    await app.pointerClick(await app.screenPoint('.mendrel-ai-generated-block .mendrel-ai-generated-text', { x: 0.3, y: 0.5 }));
    await typeKeys('Z');
    await waitFor(async () => (await texts(app, '.mendrel-ai-edited-text')).join('') === 'Z', { what: 'the typed letter marked AI-edited' });

    await app.keys('ctrl+s');
    let saved = '';
    await waitFor(() => /Z/.test((saved = readFileSync(file, 'utf8'))), { what: 'the edit saved' });
    assert.ok(!saved.includes('mendrel') && !saved.includes('MENDREL'), `marks leaked into the file: ${saved}`);
    assert.match(saved, /^# Notes\n\nImpr.*\*\*bold\*\* words\.\n\nSecond paragraph\.\n?$/);
    const row = await waitFor(async () => {
      const read = await app.bridge('workspace.readProvenance', `filesystem:${await folderId(app)}:notes.md`);
      return read.ok && read.value && read.value;
    }, { what: 'the stored snapshot' });
    const snapshot = JSON.parse(row.snapshotJson);
    assert.equal(snapshot.version, 2);
    assert.equal(snapshot.ranges.length, 1);
    assert.equal(snapshot.ranges[0].editedRanges.length, 1);

    // The draft of the unsaved insertion is gone before the page reloads, so the document opens as stored.
    await waitFor(async () => ((await app.bridge('workspace.listDrafts')).value ?? []).length === 0, { what: 'no draft left' });
    await app.reload();
    await waitFor(async () => (await count(app, '.mendrel-ai-generated-text')) > 0, { what: 'the AI-generated marks after the reload' });
    assert.equal((await texts(app, '.mendrel-ai-edited-text')).join(''), 'Z');
    await app.screenshot('agent-palette-marks-restored');
  });

  test('shows voice input and attachments unavailable, and never records', async () => {
    await app.recordToasts();
    await app.keys('ctrl+j');
    await waitForPalette(app, true);
    const controls = await app.execute(`
      const disabled = (label) => document.querySelector('.agent-overlay [aria-label="' + label + '"]')?.disabled ?? null;
      return { voice: disabled('Start voice input (unavailable)'), dictate: disabled('Dictate text into prompt (unavailable)') };`);
    assert.deepEqual(controls, { voice: true, dictate: true });
    await app.pointerClick(await app.screenPoint('button[aria-label="Open agent tools"]'));
    assert.equal(await app.execute(`return document.querySelector('[aria-label="Upload File (unavailable)"]')?.disabled ?? null;`), true);
    await app.keys('Escape');
    await waitForPalette(app, false);
  });

  test('a switch between untitled tabs lists the sessions of the new one, so its messages go through', async () => {
    const activeTab = () => app.execute("return document.querySelector('.editor-tab.active')?.getAttribute('data-tab-path') ?? '';");
    let previous = await activeTab();
    for (const round of [1, 2]) {
      await app.keys('ctrl+n');
      await waitFor(async () => (await activeTab()) !== previous && (await activeTab()).startsWith('mendrel-unsaved://'), { what: `untitled tab ${round}` });
      previous = await activeTab();
      // The new tab's editor takes the caret as it mounts; the palette opens after that.
      await waitFor(() => app.execute("return document.activeElement?.closest('.mendrel-editor, .mendrel-source-editor') != null;"), {
        what: `the caret in untitled tab ${round}`,
      });
      await app.keys('ctrl+j');
      await waitForPalette(app, true);
      model.answer({ content: `Brainstorm ${round}.` });
      await send(app, `Idea ${round}`);
      await waitFor(async () => (await texts(app, '.agent-answer.is-complete .agent-ai-markdown')).some((text) => text.includes(`Brainstorm ${round}.`)), {
        what: `the answer in untitled tab ${round}`,
      }).catch(async (error) => {
        await app.screenshot(`agent-palette-untitled-${round}`);
        throw new Error(`${error.message}; toasts ${JSON.stringify(await app.toasts())}, canvas ${JSON.stringify(await texts(app, '.agent-qa-paper'))}`);
      });
      await app.keys('Escape');
      await waitForPalette(app, false);
    }
    // Back to the first untitled tab with the palette open: the palette follows it.
    await app.keys('ctrl+j');
    await waitForPalette(app, true);
    await app.clickByText('.editor-tab', 'Untitled');
    model.answer({ content: 'Still fine.' });
    await app.pointerClick(await app.screenPoint('.agent-prompt-input'));
    await send(app, 'Once more');
    await waitFor(async () => (await texts(app, '.agent-answer.is-complete .agent-ai-markdown')).some((text) => text.includes('Still fine.')), {
      what: 'the answer after the switch',
    }).catch(async (error) => {
      await app.screenshot('agent-palette-untitled-switch');
      throw new Error(`${error.message}; toasts ${JSON.stringify(await app.toasts())}, canvas ${JSON.stringify(await texts(app, '.agent-qa-paper'))}, requests ${model.requests.length}`);
    });
    assert.ok(!(await app.toasts()).includes('Agent request failed'), JSON.stringify(await app.toasts()));
  });

  test('a document whose key is too long for the store saves without a word about provenance', async () => {
    const folders = Array.from({ length: 5 }, (_, index) => `${index}${'d'.repeat(220)}`);
    const deep = join(workspace, ...folders);
    mkdirSync(deep, { recursive: true });
    const long = join(deep, 'long.md');
    writeFileSync(long, 'Long path.\n');
    await app.keys('Escape');
    await app.reload();
    await app.recordToasts();
    // Down the tree to the document, folder by folder.
    for (let depth = 1; depth <= folders.length + 1; depth += 1) {
      const path = depth <= folders.length ? join(workspace, ...folders.slice(0, depth)) : long;
      await waitFor(
        () => app.execute('const row = document.querySelector(`.tree-item[data-path="${arguments[0]}"]`); row?.click(); return row !== null;', [path]),
        { what: `the tree row of ${path.slice(-30)}` },
      );
    }
    await waitFor(async () => (await app.execute("return document.querySelector('.editor-tab.active')?.getAttribute('data-tab-path') ?? '';")) === long, {
      what: 'the long document open',
    });
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror p', { x: 0.9, y: 0.5 }));
    await app.keys('End');
    await typeKeys(' More.');
    await app.keys('ctrl+s');
    await waitFor(() => readFileSync(long, 'utf8').includes('More.'), { what: 'the long document saved' });
    await sleep(800);
    const seen = await app.toasts();
    assert.ok(!seen.includes('Provenance Not Saved') && !seen.includes('Save Failed'), JSON.stringify(seen));
  });
});

async function folderId(app) {
  const snapshot = await app.bridge('workspace.get');
  return snapshot.value.folders[0].id;
}
