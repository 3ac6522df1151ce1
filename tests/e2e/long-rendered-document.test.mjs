// A real document of a megabyte (READMEs from node_modules, joined) opens in the rendered
// editor: words typed into its middle and near its end reach the file and change only their
// lines of it, undo gives back the very file, and the mode switch keeps the caret at the same
// place of the text both ways. A document of blocks drawn far taller than their stand-ins keeps
// what is in view in place as the blocks above it are drawn.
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

  test('blocks scrolled to are drawn', async () => {
    const standInsInView = (fraction) =>
      app.execute(
        `const area = document.querySelector('.editor-scroll-area');
        if (arguments[0] !== null) area.scrollTop = area.scrollHeight * arguments[0];
        const box = area.getBoundingClientRect();
        return [...document.querySelector('.mendrel-prosemirror').children].filter((block) => {
          const r = block.getBoundingClientRect();
          return block.classList.contains('mendrel-bounded-stand-in') && !block.classList.contains('mendrel-bounded-folded') && r.bottom > box.top && r.top < box.bottom;
        }).length;`,
        [fraction],
      );
    for (const fraction of [0.4, 0.9, 0.2]) {
      await standInsInView(fraction);
      await waitFor(async () => (await standInsInView(null)) === 0, { what: `the blocks in view at ${fraction} drawn` });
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

// Paragraphs of six lines held by hard breaks: a stand-in estimates each at one line, so every
// block drawn above the view is several times the height its stand-in had. Plain text, so a
// block's height is final once drawn.
const TALL_BLOCKS = Array.from({ length: 1200 }, (_, block) =>
  Array.from({ length: 6 }, (_, line) => `Block ${block}, line ${line + 1}`).join('\\\n'),
).join('\n\n');

describe('a long document whose blocks are drawn far taller than estimated', () => {
  let app;
  before(async () => {
    ({ app } = await openRenderedDocument('long-rendered-tall-blocks', 'tall.md', TALL_BLOCKS, 'Block 0, line 6', { timeoutMs: 60_000 }));
  });
  after(() => app?.stop());

  // The blocks in view, their tops, and whether every block within a screen and a half of the view is drawn.
  const layout = (scrollBy) =>
    app.execute(
      `const area = document.querySelector('.editor-scroll-area');
      if (arguments[0] === 'middle') area.scrollTop = area.scrollHeight / 2;
      else if (arguments[0] !== null) area.scrollTop += arguments[0] * area.clientHeight;
      const box = area.getBoundingClientRect();
      const margin = 1.5 * box.height;
      const blocks = [...document.querySelector('.mendrel-prosemirror').children];
      const standIn = (block) => block.classList.contains('mendrel-bounded-stand-in');
      const near = blocks.filter((block) => {
        const r = block.getBoundingClientRect();
        return !block.classList.contains('mendrel-bounded-folded') && r.bottom > box.top - margin && r.top < box.bottom + margin;
      });
      const inView = blocks.flatMap((block, index) => {
        const r = block.getBoundingClientRect();
        return !standIn(block) && r.top >= box.top && r.bottom <= box.bottom ? [{ index, top: r.top, height: r.height }] : [];
      });
      return { settled: !near.some(standIn), inView, scrollTop: area.scrollTop };`,
      [scrollBy],
    );
  const settled = async (what) => {
    await waitFor(async () => (await layout(null)).settled, { what });
    return layout(null);
  };
  const topOf = (index) =>
    app.execute(`return document.querySelector('.mendrel-prosemirror').children[arguments[0]].getBoundingClientRect().top;`, [index]);

  test('the blocks in view stay where they are as the blocks above them are drawn', async () => {
    await layout('middle');
    let view = await settled('the blocks around the middle drawn');
    // Blocks drawn on the way keep their drawn height once far, so only the stand-ins never
    // drawn change height when drawn: half a screen at a time up to them, and past them.
    let kept = 0;
    for (let step = 0; step < 40 && kept < 3; step += 1) {
      const [block] = view.inView;
      assert.ok(block, 'a drawn block lies wholly in view');
      assert.ok(block.height > 100, `a block of six lines is drawn ${block.height} px high`);
      // Its top is read before the page has had a frame to draw the blocks that came near.
      const scrolled = await layout(-1 / 2);
      const top = scrolled.inView.find(({ index }) => index === block.index)?.top;
      assert.ok(top !== undefined, 'the block is still in view');
      view = await settled('the blocks come near the view drawn');
      const moved = (await topOf(block.index)) - top;
      assert.ok(Math.abs(moved) <= 2, `the block in view moved by ${moved} px as the blocks above it were drawn`);
      if (Math.abs(view.scrollTop - scrolled.scrollTop) > 100) kept += 1;
    }
    // The page did keep the blocks in place, by scrolling as the blocks above grew.
    assert.equal(kept, 3, 'blocks drawn above the view changed the height above it');
  });
});
