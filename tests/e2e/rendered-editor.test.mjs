// The rendered editor in the real app: a document opens as formatted content without becoming
// unsaved, code is highlighted, typing and undo work on the real keyboard, the slash menu inserts
// a table and a diagram, typed math renders, a pasted image is stored beside the document and
// shown, pastes are read for what they hold, Backspace fades out what it removes, switching to
// the source editor and back keeps the text, a file's byte-order mark, its final line break and
// the lines of a paragraph stay as they were, and a word typed in a real README changes its line only.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { waitFor } from './harness.mjs';
import { count, editorText, isDirty, openRenderedDocument, saveAndRead, typeKeys } from './rendered-document.mjs';

const DOCUMENT = [
  '# Rendered notes',
  '',
  'A paragraph with **bold** and `code`.',
  '',
  '```ts',
  'const answer: number = 42;',
  '```',
  '',
  '- first item',
  '- second item',
  '',
].join('\n');

// Puts the caret at the end of the document with the real pointer and keyboard.
async function caretAtEnd(app) {
  // The last block, on screen however long the document has grown.
  await app.execute("document.querySelector('.mendrel-prosemirror > :last-child').scrollIntoView({ block: 'center' }); return null;");
  await app.pointerClick(await app.screenPoint('.mendrel-prosemirror > :last-child', { x: 0.5, y: 0.5 }));
  await app.keys('ctrl+End');
}

describe('rendered editor', () => {
  let app;
  let workspace;
  let file;

  before(async () => {
    ({ app, workspace, file } = await openRenderedDocument('rendered-editor', 'notes.md', DOCUMENT, 'Rendered notes'));
  });

  after(async () => {
    await app?.stop();
  });

  test('opens as formatted content, highlighted, and not unsaved', async () => {
    assert.equal(await count(app, '.mendrel-prosemirror h1'), 1);
    assert.equal(await count(app, '.mendrel-prosemirror li'), 2);
    await waitFor(async () => (await count(app, '.mendrel-code-block .mendrel-token-keyword')) > 0, { what: 'highlighted code' });
    assert.equal(
      await app.execute("return document.querySelector('.mendrel-code-block .mendrel-code-language')?.textContent;"),
      'ts',
    );
    await sleep(1500);
    assert.equal(await isDirty(app), false, 'opening the document marked it unsaved');
    assert.equal(readFileSync(file, 'utf8'), DOCUMENT);
    await app.screenshot('rendered-editor-open');
  });

  test('typing is saved as Markdown, and undo takes it back', async () => {
    await caretAtEnd(app);
    await app.keys('Return');
    await typeKeys('Typed *here* now');
    await waitFor(async () => (await editorText(app))?.includes('Typed here now'), { what: 'the typed text' });
    assert.equal(await count(app, '.mendrel-prosemirror em'), 1, 'the typed emphasis');
    await waitFor(() => isDirty(app), { what: 'the unsaved mark' });
    const saved = await saveAndRead(app, file, (text) => text.includes('Typed *here* now'), 'the typed text in the file');
    // Everything else is there as it was written.
    for (const line of ['# Rendered notes', 'A paragraph with **bold** and `code`.', 'const answer: number = 42;', '- second item']) {
      assert.ok(saved.includes(line), `the saved file lost ${JSON.stringify(line)}:\n${saved}`);
    }
    await app.keys('ctrl+z');
    await waitFor(async () => !(await editorText(app))?.includes('now'), { what: 'undo to take the typing back' });
  });

  test('the slash menu inserts a table and a diagram, and typed math renders', async () => {
    await caretAtEnd(app);
    await app.keys('Return');
    await typeKeys('/ta');
    await waitFor(async () => (await count(app, '.slash-command-menu:not([hidden]) .slash-command-item')) === 1, {
      what: 'the slash menu offering the table alone',
    });
    await app.keys('Return');
    await waitFor(async () => (await count(app, '.mendrel-prosemirror table td')) === 4, { what: 'a 2 × 2 table' });
    await typeKeys('cell');
    await app.keys('ctrl+End');
    await typeKeys('/mermaid');
    await app.keys('Return');
    await waitFor(() => app.execute("return document.activeElement?.closest('.mendrel-mermaid-node') !== null;"), {
      what: 'the diagram source editor',
    });
    await typeKeys('graph TD');
    await app.keys('Return');
    await typeKeys('A-->B');
    // Keys pass through the input method, the pointer does not: the click waits for the typing to land.
    await waitFor(() => app.execute("return document.activeElement?.value?.endsWith('A-->B') ?? false;"), { what: 'the diagram source typed' });
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror h1', { x: 0.9, y: 0.5 }));
    await waitFor(async () => (await count(app, '.mendrel-mermaid-preview svg')) === 1, { what: 'the rendered diagram', timeoutMs: 20_000 });
    await app.keys('ctrl+End');
    await typeKeys('$$a+b=c$$');
    await waitFor(async () => (await count(app, '.mendrel-math-node .katex')) === 1, { what: 'the rendered formula' });
    const saved = await saveAndRead(app, file, (text) => text.includes('$$\na+b=c\n$$'), 'the formula in the file');
    assert.match(saved, /\| cell +\| +\|/);
    assert.match(saved, /```mermaid\ngraph TD\nA-->B\n```/);
    await app.screenshot('rendered-editor-blocks');
  });

  test('a pasted image is stored beside the document and shown', async () => {
    await caretAtEnd(app);
    // A one-pixel PNG in the clipboard of a paste event, as a screenshot pasted from another program arrives.
    await app.execute(`
      const bytes = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], 'shot.png', { type: 'image/png' }));
      document.querySelector('.mendrel-prosemirror').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      return null;`);
    const assets = join(workspace, 'notes.assets');
    await waitFor(() => existsSync(assets) && readdirSync(assets).length === 1, { what: 'the image stored beside the document' });
    let image = null;
    await waitFor(
      async () =>
        (image = await app.execute(
          "const image = document.querySelector('.mendrel-prosemirror img.mendrel-image'); return image && { src: image.src, width: image.naturalWidth };",
        ))?.width === 1,
      { what: 'the image shown' },
    ).catch((error) => {
      throw new Error(`${error.message}; the image is ${JSON.stringify(image)}`);
    });
    const saved = await saveAndRead(app, file, (text) => text.includes('!['), 'the image in the file');
    assert.match(saved, /!\[shot\.png\]\(\.\/notes\.assets\/shot[^)\s]*\.png/);
  });

  // A paste event carrying the given clipboard flavours, as another program's copy arrives.
  const pasteFlavours = (flavours) =>
    app.execute(
      `const data = new DataTransfer();
      for (const [type, value] of Object.entries(arguments[0])) data.setData(type, value);
      document.querySelector('.mendrel-prosemirror').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      return null;`,
      [flavours],
    );

  // Real keys reach the page through X, scripts through WebDriver: a paste waits until the keys before it have landed.
  const selection = () =>
    app.execute(`const selection = getSelection();
      const node = selection.anchorNode;
      const block = (node?.nodeType === 1 ? node : node?.parentElement)?.closest('.mendrel-prosemirror > *');
      return { selected: selection.toString(), block: block?.textContent ?? null };`);
  const onEmptyLine = () => waitFor(async () => JSON.stringify(await selection()) === '{"selected":"","block":""}', { what: 'the caret on a new line' });

  test('pasted Markdown becomes formatted content, and plain words stay words', async () => {
    await caretAtEnd(app);
    await app.keys('Return');
    await onEmptyLine();
    await pasteFlavours({ 'text/plain': 'Plain words, pasted.' });
    await waitFor(async () => (await editorText(app))?.includes('Plain words, pasted.'), { what: 'the pasted words' });
    await app.keys('Return');
    await onEmptyLine();
    await pasteFlavours({ 'text/plain': '## Pasted heading\n\n- alpha\n- beta **bold**' });
    await waitFor(async () => (await count(app, '.mendrel-prosemirror h2')) === 1, { what: 'the pasted heading' });
    assert.equal(await count(app, '.mendrel-prosemirror li strong'), 1);
    const saved = await saveAndRead(app, file, (text) => text.includes('Pasted heading'), 'the pastes in the file');
    assert.match(saved, /Plain words, pasted\./);
    assert.match(saved, /## Pasted heading\n+- alpha\n- beta \*\*bold\*\*/);
    await app.screenshot('rendered-editor-pastes');
  });

  test('web addresses become links as they are pasted or typed; a media tag without a source is refused', async () => {
    await app.recordToasts();
    const links = () => app.execute("return [...document.querySelectorAll('.mendrel-prosemirror a')].map((a) => [a.textContent, a.getAttribute('href')]);");
    await caretAtEnd(app);
    await app.keys('Return');
    await onEmptyLine();
    await pasteFlavours({ 'text/plain': 'https://example.com/page' });
    await waitFor(async () => (await links()).length === 1, { what: 'the pasted link' });
    await typeKeys(' then www.example.org and ');
    await typeKeys('Linked words');
    await app.keys('shift+ctrl+Left', 'shift+ctrl+Left');
    await waitFor(async () => (await selection()).selected === 'Linked words', { what: 'the words selected' });
    await pasteFlavours({ 'text/plain': 'https://example.com/over' });
    await waitFor(async () => (await links()).length === 3, { what: 'three links' }).catch(async (error) => {
      throw new Error(`${error.message}; the links are ${JSON.stringify(await links())}`);
    });
    assert.deepEqual(await links(), [
      ['https://example.com/page', 'https://example.com/page'],
      ['www.example.org', 'https://www.example.org'],
      ['Linked words', 'https://example.com/over'],
    ]);
    await pasteFlavours({ 'text/plain': '<audio controls></audio>' });
    await waitFor(async () => (await app.toasts()).includes('Media Paste Failed'), { what: 'the notice on the tag without a source' });
    assert.equal(await count(app, '.mendrel-prosemirror audio'), 0);
    const saved = await saveAndRead(app, file, (text) => text.includes('example.com/over'), 'the links in the file');
    assert.match(saved, /\[https:\/\/example\.com\/page\]\(https:\/\/example\.com\/page\) then \[www\.example\.org\]\(https:\/\/www\.example\.org\) and \[Linked words\]\(https:\/\/example\.com\/over\)/);
    assert.doesNotMatch(saved, /<audio/);
  });

  test('Backspace fades out what it removes', async () => {
    await app.execute(`window.e2eGhosts = [];
      new MutationObserver((changes) => {
        for (const change of changes) for (const node of change.addedNodes) {
          if (node.classList?.contains('editor-delete-ghost')) window.e2eGhosts.push(node.textContent);
        }
      }).observe(document.body, { childList: true });
      return null;`);
    await caretAtEnd(app);
    await typeKeys(' end');
    await waitFor(async () => (await editorText(app))?.endsWith(' end'), { what: 'the typed word' });
    // The editor leaves keys within half a second of an input method's composition to the web view.
    await sleep(600);
    await app.keys('BackSpace');
    await waitFor(async () => (await editorText(app))?.endsWith(' en'), { what: 'the last character deleted' });
    assert.deepEqual(await app.execute('return window.e2eGhosts;'), ['d'], JSON.stringify(await app.pageErrors()));
    await waitFor(async () => (await count(app, '.editor-delete-ghost')) === 0, { what: 'the copy to fade away' });
    await saveAndRead(app, file, (text) => /over\) en\n*$/.test(text), 'the deletion in the file');
  });

  test('switching to the source editor and back keeps the text', async () => {
    const before = readFileSync(file, 'utf8');
    await app.showSource();
    assert.equal(await app.execute("return document.querySelector('.mendrel-source-editor .cm-content').cmTile.root.view.state.doc.toString();"), before);
    await app.execute(`document.querySelector('button[title="Switch to Rendered Mode"]')?.click(); return null;`);
    await waitFor(async () => (await editorText(app))?.includes('Rendered notes'), { what: 'the rendered editor again' });
    await sleep(800);
    assert.equal(await isDirty(app), false, 'switching modes marked the document unsaved');
    assert.equal(readFileSync(file, 'utf8'), before);
  });

  test('the caret keeps its place in the text across mode switches', async () => {
    const sourceText = "return document.querySelector('.mendrel-source-editor .cm-content')?.cmTile.root.view.state.doc.toString() ?? null;";
    const heading = () => app.execute("return document.querySelector('.mendrel-prosemirror h1')?.textContent ?? null;");
    await app.execute("document.querySelector('.mendrel-prosemirror h1').scrollIntoView({ block: 'center' }); return null;");
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror h1', { x: 0.02, y: 0.5 }));
    await app.keys('Home', 'Right', 'Right', 'Right', 'Right');
    await app.keys('ctrl+slash');
    await waitFor(() => app.execute("return document.activeElement?.classList.contains('mendrel-source-textarea') ?? false;"), {
      what: 'the source editor with the caret',
    });
    await typeKeys('X');
    await waitFor(async () => (await app.execute(sourceText))?.startsWith('# RendXered notes'), { what: 'the letter at the same place in the source' }).catch(
      async (error) => {
        throw new Error(`${error.message}; the source begins ${JSON.stringify((await app.execute(sourceText))?.slice(0, 40))}`);
      },
    );
    await app.keys('ctrl+slash');
    await waitFor(() => app.execute("return document.activeElement?.closest('.mendrel-prosemirror') != null;"), { what: 'the rendered editor with the caret' });
    await typeKeys('Y');
    await waitFor(async () => (await heading()) === 'RendXYered notes', { what: 'the letter at the same place in the rendered heading' }).catch(
      async (error) => {
        throw new Error(`${error.message}; the heading is ${JSON.stringify(await heading())}`);
      },
    );
    await app.keys('BackSpace', 'BackSpace');
    await waitFor(async () => (await heading()) === 'Rendered notes', { what: 'the heading as it was' });
  });

  // A busy or hidden window can deliver its next frame seconds late: a caret placed on that frame
  // would land where the user no longer is, and the typing with it.
  test('after a mode switch with frames arriving late, typing stays where the user put the caret', async () => {
    await app.execute(`
      const frame = window.requestAnimationFrame.bind(window);
      window.e2eFrame = frame;
      window.requestAnimationFrame = (callback) => { setTimeout(() => frame(callback), 2000); return 0; };
      return null;`);
    const sourceText = "return document.querySelector('.mendrel-source-editor .cm-content')?.cmTile.root.view.state.doc.toString() ?? null;";
    // The switch puts the scroll position back two frames after it: four late seconds.
    const scrollRestored = () => sleep(4500);
    try {
      await app.showSource();
      await scrollRestored();
      await app.execute("document.querySelector('.mendrel-source-textarea .cm-line:last-child').scrollIntoView({ block: 'center' }); return null;");
      await app.pointerClick(await app.screenPoint('.mendrel-source-textarea .cm-line:last-child', { x: 0.05, y: 0.5 }));
      await app.keys('ctrl+End');
      await typeKeys(' late');
      await sleep(2500);
      await typeKeys('!');
      await waitFor(async () => (await app.execute(sourceText))?.endsWith(' late!'), { what: 'the typing at the end of the source' }).catch(
        async (error) => {
          throw new Error(`${error.message}; the source is ${JSON.stringify(await app.execute(sourceText))}`);
        },
      );

      await app.execute(`document.querySelector('button[title="Switch to Rendered Mode"]')?.click(); return null;`);
      await waitFor(async () => (await editorText(app))?.includes('late!'), { what: 'the rendered editor again' });
      await scrollRestored();
      await caretAtEnd(app);
      await typeKeys(' on');
      await sleep(2500);
      await typeKeys('?');
      await waitFor(async () => (await editorText(app))?.endsWith('late! on?'), { what: 'the typing at the end of the rendered text' }).catch(
        async (error) => {
          throw new Error(`${error.message}; the text is ${JSON.stringify(await editorText(app))}`);
        },
      );
    } finally {
      await app.execute('window.requestAnimationFrame = window.e2eFrame; return null;');
    }
  });
});

// A file written by another editor: a byte-order mark before a first heading, a paragraph
// broken into lines, and a final line break.
describe('rendered editor on a file written elsewhere', () => {
  let app;
  let file;

  before(async () => {
    ({ app, file } = await openRenderedDocument('rendered-text-form', 'windows.md', '\uFEFF# Title\n\nBody text.\n\nFirst line\nsecond line\nthird line.\n', 'Body text.'));
  });

  after(async () => {
    await app?.stop();
  });

  test('shows its first heading as a heading, and an edit keeps the mark and the final line break', async () => {
    assert.equal(await count(app, '.mendrel-prosemirror h1'), 1);
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror p'));
    await app.keys('End');
    await typeKeys(' More');
    const saved = await saveAndRead(app, file, (text) => text.includes('More'), 'the edit saved');
    assert.equal(saved, '\uFEFF# Title\n\nBody text. More\n\nFirst line\nsecond line\nthird line.\n');
  });

  test('typing in a paragraph broken into lines keeps its lines', async () => {
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror p:nth-of-type(2)', { x: 0.02, y: 0.1 }));
    await app.keys('End');
    await typeKeys(' one');
    await app.keys('Down', 'End');
    await typeKeys(' two');
    const saved = await saveAndRead(app, file, (text) => text.includes('two'), 'the edit saved');
    assert.equal(saved, '\uFEFF# Title\n\nBody text. More\n\nFirst line one\nsecond line two\nthird line.\n');
  });
});

// A real README (ajv's, 87 KB) written by people with forms of their own: a word typed in its
// middle changes that one line of the file, and undo gives back the very file.
describe('rendered editor on a real README', () => {
  const original = readFileSync(new URL('../../frontend/node_modules/ajv/README.md', import.meta.url), 'utf8');
  let app;
  let file;

  before(async () => {
    ({ app, file } = await openRenderedDocument('rendered-readme', 'README.md', original, 'JSON schema'));
  });

  after(async () => {
    await app?.stop();
  });

  test('a word typed in the middle changes that line of the file only', async () => {
    // The caret at the end of a one-line paragraph of plain words past the middle.
    const before = await app.execute(`
      const editor = document.querySelector('.mendrel-prosemirror').editor;
      const { doc } = editor.state;
      let target = null;
      doc.forEach((node, offset, index) => {
        if (target === null && index >= doc.childCount / 2 && node.type.name === 'paragraph' && /^[A-Za-z][\\w ,.]{20,}$/.test(node.textContent)) target = offset + node.nodeSize - 1;
      });
      editor.chain().setTextSelection(target).scrollIntoView().focus().run();
      return doc.textBetween(target - 20, target);`);
    await typeKeys(' zqxword');
    const saved = await saveAndRead(app, file, (text) => text.includes(' zqxword'), 'the word in the file');
    const lines = original.split('\n');
    const savedLines = saved.split('\n');
    assert.equal(savedLines.length, lines.length);
    const changed = savedLines.flatMap((line, index) => (line === lines[index] ? [] : [[lines[index], line]]));
    assert.equal(changed.length, 1, JSON.stringify(changed.slice(0, 3)));
    assert.ok(changed[0][0].endsWith(before), JSON.stringify(changed[0]));
    assert.equal(changed[0][1], `${changed[0][0]} zqxword`);
    for (let presses = 0; presses < 20 && (await editorText(app)).includes('zqx'); presses += 1) await app.keys('ctrl+z');
    assert.equal(await saveAndRead(app, file, (text) => !text.includes('zqx'), 'the file without the word'), original);
  });
});

// A file written with carriage returns before its line feeds keeps them through an edit, its
// byte-order mark and the lines of a paragraph too; the save's own echo is no outside change.
describe('rendered editor on a file with carriage returns', () => {
  let app;
  let file;
  const lines = (...texts) => texts.join('\r\n');

  before(async () => {
    const text = '\uFEFF' + lines('# Title', '', 'Body text.', '', 'First line', 'second line.', '');
    ({ app, file } = await openRenderedDocument('rendered-crlf', 'crlf.md', text, 'Body text.'));
  });

  after(async () => {
    await app?.stop();
  });

  test('an edit keeps every line break as the file had it', async () => {
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror p'));
    await app.keys('End');
    await typeKeys(' More');
    const saved = await saveAndRead(app, file, (text) => text.includes('More'), 'the edit saved');
    assert.equal(saved, '\uFEFF' + lines('# Title', '', 'Body text. More', '', 'First line', 'second line.', ''));
    await sleep(1500);
    assert.equal(await isDirty(app), false);
    assert.equal(await app.execute("return document.body.textContent.includes('was reloaded from disk');"), false);
  });
});

// Copy on the real keyboard puts Markdown on the clipboard beside the HTML.
describe('rendered editor copy', () => {
  let app;

  before(async () => {
    ({ app } = await openRenderedDocument('rendered-copy', 'copy.md', '# Title\n\nSome **bold**\n', 'Some bold'));
  });

  after(async () => {
    await app?.stop();
  });

  test('Ctrl+C over a heading and bold text gives their Markdown', async () => {
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror p'));
    await app.keys('ctrl+a', 'ctrl+c');
    // The paste that follows is read, not let in.
    await app.execute(`
      window.e2ePasted = null;
      window.addEventListener('paste', (event) => {
        window.e2ePasted = { markdown: event.clipboardData.getData('text/markdown'), html: event.clipboardData.getData('text/html') };
        event.preventDefault();
        event.stopImmediatePropagation();
      }, { capture: true, once: true });
      return null;`);
    await app.keys('End', 'ctrl+v');
    const pasted = await waitFor(() => app.execute('return window.e2ePasted;'), { what: 'the clipboard read back' });
    assert.equal(pasted.markdown.trim(), '# Title\n\nSome **bold**');
    assert.match(pasted.html, /<strong>bold<\/strong>/);
  });
});

// Footnote text its author escaped stays text on the real keyboard's Enter; a definition typed
// there becomes a footnote.
describe('rendered editor footnotes', () => {
  let app;
  let file;

  before(async () => {
    ({ app, file } = await openRenderedDocument('rendered-footnotes', 'notes.md', 'Text \\[^1\\]\n\n\\[^1\\]: Not a note\n\nMore\n', 'More'));
  });

  after(async () => {
    await app?.stop();
  });

  test('Enter leaves an escaped definition as text and makes a typed one a footnote', async () => {
    await caretAtEnd(app);
    await app.keys('Return', 'Return');
    // A letter for the label: the typography rules make "^2" a superscript two.
    await typeKeys('Typed[^b]');
    await app.keys('Return');
    await typeKeys('[^b]: typed note');
    await app.keys('Return');
    await waitFor(async () => (await count(app, '.mendrel-prosemirror a[href="#mendrel-fn-b"]')) === 1, { what: 'the typed footnote' });
    assert.equal(await count(app, '.mendrel-prosemirror a[href="#mendrel-fn-1"]'), 0, 'the escaped text became a footnote');
    const saved = await saveAndRead(app, file, (text) => text.includes('typed note'), 'the footnotes in the file');
    assert.match(saved, /^Text \\\[\^1\\\]$/m);
    assert.match(saved, /^\\\[\^1\\\]: Not a note$/m);
    assert.match(saved, /^Typed\[\^b\]$/m);
    assert.match(saved, /^\[\^b\]: typed note$/m);
  });
});
