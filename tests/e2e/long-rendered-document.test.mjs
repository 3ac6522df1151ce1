// A real document of a megabyte (READMEs from node_modules, joined) opens in the rendered
// editor: words typed into its middle and near its end reach the file and change only their
// lines of it, undo gives back the very file, and the mode switch keeps the caret at the same
// place of the text both ways.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { realMarkdown } from '../../frontend/bench/longDocument.mjs';
import { waitFor } from './harness.mjs';
import { openRenderedDocument, saveAndRead, typeKeys } from './rendered-document.mjs';

const TEXT = realMarkdown(1);

// The editor of the open document, reached as the page reaches it.
const EDITOR = `const editor = document.querySelector('.mendrel-prosemirror').editor;`;

/** Puts the caret at the end of the first plain paragraph after fraction `at` of the document, and shows it. */
const caretInParagraph = (app, at) =>
  app.execute(
    `${EDITOR}
    const { doc } = editor.state;
    let target = null;
    let position = 0;
    doc.forEach((node, offset, index) => {
      if (target === null && index >= doc.childCount * arguments[0] && node.type.name === 'paragraph' && /^[A-Za-z][\\w ,.]{20,}$/.test(node.textContent)) target = offset + node.nodeSize - 1;
    });
    editor.chain().setTextSelection(target).scrollIntoView().focus().run();
    return doc.textBetween(target - 20, target);`,
    [at],
  );

const selectionText = (app) =>
  app.execute(`${EDITOR} const { from } = editor.state.selection; return editor.state.doc.textBetween(Math.max(0, from - 30), from, ' ');`);

describe('a long real document in the rendered editor', () => {
  let app;
  let file;
  before(async () => {
    ({ app, file } = await openRenderedDocument('long-rendered-document', 'long.md', TEXT, '', { timeoutMs: 120_000 }));
    await waitFor(() => app.execute(`return document.querySelector('.mendrel-prosemirror')?.editor?.state.doc.childCount > 1000;`), {
      timeoutMs: 60_000,
      what: 'the long document in the rendered editor',
    });
  });
  after(() => app?.stop());

  test('opens in the rendered editor, not the source editor', async () => {
    assert.ok(TEXT.length > 1_000_000, `the document has ${TEXT.length} characters`);
    assert.equal(await app.execute(`return document.querySelector('.mendrel-source-editor') === null;`), true);
    await app.screenshot('long-rendered-document-open');
  });

  test('blocks scrolled to are drawn, and the first block in view stays where it was as those above it are', async () => {
    // Scrolls to a fraction of the document, or by a number of screens.
    const scroll = (fraction, screens) =>
      app.execute(
        `const area = document.querySelector('.editor-scroll-area');
        area.scrollTop = arguments[0] === null ? area.scrollTop + arguments[1] * area.clientHeight : area.scrollHeight * arguments[0];
        return null;`,
        [fraction, screens],
      );
    // The stand-ins laid out in view, and the first drawn block in view with its top.
    const inView = () =>
      app.execute(
        `const box = document.querySelector('.editor-scroll-area').getBoundingClientRect();
        const blocks = [...document.querySelector('.mendrel-prosemirror').children];
        const shown = blocks.filter((block) => { const r = block.getBoundingClientRect(); return !block.classList.contains('mendrel-bounded-folded') && r.bottom > box.top && r.top < box.bottom; });
        const standIns = shown.filter((block) => block.classList.contains('mendrel-bounded-stand-in'));
        const first = shown.find((block) => !standIns.includes(block));
        return { standIns: standIns.length, index: blocks.indexOf(first), top: first?.getBoundingClientRect().top };`,
      );
    const drawnInView = async (what) => {
      await waitFor(async () => (await inView()).standIns === 0, { what });
      return inView();
    };
    const topOf = (index) =>
      app.execute(`return document.querySelector('.mendrel-prosemirror').children[arguments[0]].getBoundingClientRect().top;`, [index]);
    for (const fraction of [0.4, 0.9, 0.2]) {
      await scroll(fraction, 0);
      const first = await drawnInView(`the blocks in view at ${fraction} drawn`);
      assert.ok(first.index >= 0);
      // Two screens up, the blocks above are drawn in place of stand-ins of estimated heights;
      // back down, the block that was first in view is where it was.
      await scroll(null, -2);
      await drawnInView(`the blocks two screens above ${fraction} drawn`);
      await scroll(null, 2);
      await drawnInView(`the blocks at ${fraction} drawn again`);
      // Within a line: images of the blocks drawn above may still change their height as they load.
      const moved = (await topOf(first.index)) - first.top;
      assert.ok(Math.abs(moved) <= 24, `the first block in view moved by ${moved} px at ${fraction}`);
    }
    await app.screenshot('long-rendered-document-scrolled');
  });

  test('words typed in the middle and near the end are saved, and undo takes them back', async () => {
    const middle = await caretInParagraph(app, 0.5);
    await typeKeys(' zqxmiddle');
    await waitFor(async () => (await selectionText(app)).endsWith(`${middle.slice(-10)} zqxmiddle`), { what: 'the word typed in the middle' });
    await caretInParagraph(app, 0.97);
    await typeKeys(' zqxend');
    await waitFor(async () => (await selectionText(app)).endsWith(' zqxend'), { what: 'the word typed near the end' });
    await app.screenshot('long-rendered-document-typed');
    const saved = await saveAndRead(app, file, (text) => text.includes(' zqxmiddle') && text.includes(' zqxend'), 'both words in the file');
    assert.ok(saved.indexOf(' zqxmiddle') < saved.indexOf(' zqxend'));
    // Only the two lines typed in changed: every other block keeps its text.
    const lines = TEXT.split('\n');
    const changed = saved.split('\n').filter((line, index) => line !== lines[index]);
    assert.deepEqual(
      changed.map((line) => line.replace(/^.* zqx/, 'zqx')),
      ['zqxmiddle', 'zqxend'],
    );
    // Keys typed apart (a busy machine) are undone one by one: undo until nothing is left to undo.
    const canUndo = () => app.execute(`${EDITOR} return editor.can().undo();`);
    for (let presses = 0; presses < 40 && (await canUndo()); presses += 1) await app.keys('ctrl+z');
    assert.equal(await canUndo(), false, 'undo left a typed word');
    assert.equal(await saveAndRead(app, file, (text) => !text.includes('zqx'), 'the file without the words'), TEXT);
  });

  test('the mode switch keeps the caret at the same place of the text', async () => {
    await caretInParagraph(app, 0.6);
    await typeKeys(' zqxcaret');
    await app.execute(`document.querySelector('button[title="Switch to Source Mode"]').click(); return null;`);
    const sourceBefore = () =>
      app.execute(`
        const view = document.querySelector('.cm-content')?.cmTile?.root?.view;
        if (!view || !view.hasFocus) return null;
        const { from } = view.state.selection.main;
        return view.state.sliceDoc(Math.max(0, from - 9), from);`);
    await waitFor(async () => (await sourceBefore()) === ' zqxcaret', { timeoutMs: 30_000, what: 'the caret after the word in the source editor' });
    await app.execute(`document.querySelector('button[title="Switch to Rendered Mode"]').click(); return null;`);
    await waitFor(
      async () => (await app.execute(`return document.querySelector('.mendrel-prosemirror')?.editor?.isFocused === true;`)) &&
        (await selectionText(app)).endsWith(' zqxcaret'),
      { timeoutMs: 30_000, what: 'the caret after the word in the rendered editor' },
    );
  });
});
