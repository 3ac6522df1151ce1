// Media in the rendered editor of the real app: the audio and video views and their own
// controls under the real pointer, and media dragged in from outside. WebDriver cannot start a
// drag that comes from another program, so those drops are DragEvents carrying a real
// DataTransfer, dispatched in the page where a drop from outside would arrive.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { waitFor } from './harness.mjs';
import { count, openRenderedDocument, saveAndRead } from './rendered-document.mjs';

const DOCUMENT = [
  '# Media',
  '',
  'Before the media.',
  '',
  '<video controls src="https://example.com/clip.mp4" width="320" height="180"></video>',
  '',
  '<audio controls src="https://example.com/sound.mp3"></audio>',
  '',
  'After the media.',
  '',
].join('\n');

// Drags `data` ({type: text} and `files`: [{name, type, base64}]) from outside onto the point
// (x, y) of the page; answers whether the editor's root was framed while the drag was over it.
const DROP = `const [items, point] = arguments;
  const data = new DataTransfer();
  for (const [type, text] of Object.entries(items.strings)) data.setData(type, text);
  for (const file of items.files) {
    const bytes = Uint8Array.from(atob(file.base64), (c) => c.charCodeAt(0));
    data.items.add(new File([bytes], file.name, { type: file.type }));
  }
  const target = document.elementFromPoint(point.x, point.y);
  const root = document.querySelector('.mendrel-editor');
  const fire = (type) => target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, composed: true, clientX: point.x, clientY: point.y, dataTransfer: data }));
  fire('dragenter');
  fire('dragover');
  const framed = root.classList.contains('is-media-drag-over');
  fire('drop');
  return { framed, after: root.classList.contains('is-media-drag-over'), onRoot: root.contains(target), inContent: target.closest('.mendrel-prosemirror > *') !== null };`;

const PIXEL = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

describe('media in the rendered editor', () => {
  let app;
  let workspace;
  let file;
  before(async () => {
    ({ app, workspace, file } = await openRenderedDocument('media-drops', 'media.md', DOCUMENT, 'After the media.'));
  });
  after(() => app?.stop());

  const selection = () => app.execute('return window.getSelection()?.anchorNode?.textContent?.slice(0, 40) ?? null;');

  test('audio and video load their metadata only, the video plays inline, and a click on its controls leaves the caret', async () => {
    const views = await app.execute(`return ['video', 'audio'].map((tag) => {
      const element = document.querySelector('.mendrel-prosemirror ' + tag);
      return element && { preload: element.getAttribute('preload'), playsInline: element.playsInline ?? null, controls: element.controls, node: element.dataset.mendrelMediaNode };
    });`);
    assert.deepEqual(views, [
      { preload: 'metadata', playsInline: true, controls: true, node: 'true' },
      { preload: 'metadata', playsInline: null, controls: true, node: 'true' },
    ]);
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror p', { x: 0.1 }));
    await waitFor(async () => (await selection())?.startsWith('Before the media.'), { what: 'the caret in the first paragraph' });
    const caret = await app.execute('const s = getSelection(); return [s.anchorOffset, s.focusOffset];');
    // The play button sits at the bottom left of the video's own controls.
    for (const spot of [
      { x: 0.06, y: 0.93 },
      { x: 0.5, y: 0.5 },
    ]) {
      await app.pointerClick(await app.screenPoint('.mendrel-prosemirror video', spot));
      assert.equal(await count(app, '.ProseMirror-selectednode'), 0);
      assert.match(await selection(), /^Before the media\./);
      assert.deepEqual(await app.execute('const s = getSelection(); return [s.anchorOffset, s.focusOffset];'), caret);
    }
  });

  test('an image, a download, a link and a text dragged in from outside are inserted where they land', async () => {
    const images = () => count(app, '.mendrel-prosemirror img.mendrel-image');
    const videos = () => count(app, '.mendrel-prosemirror video');
    const cases = [
      ['an HTML image', { 'text/html': '<p>x</p><img src="https://example.com/from-page.png">' }, images],
      ['a download', { DownloadURL: 'image/png:photo.png:https://example.com/photo.png' }, images],
      ['a link', { 'text/uri-list': '# a comment\nhttps://example.com/film.mp4' }, videos],
      // A link to a page, with the text beside it naming an image.
      [
        'a text naming an image',
        { 'text/uri-list': 'https://example.com/page', 'text/plain': '![drawn](https://example.com/drawn.png)' },
        images,
      ],
    ];
    // The document's last letter, brought into view, where each drag lands.
    const paragraph = () =>
      app.execute(`const walker = document.createTreeWalker(document.querySelector('.mendrel-prosemirror'), NodeFilter.SHOW_TEXT);
        let last = null;
        for (let text = walker.nextNode(); text; text = walker.nextNode()) if (text.data.trim() !== '') last = text;
        last.parentElement.scrollIntoView({ block: 'center' });
        const range = document.createRange();
        range.setStart(last, last.data.length - 1);
        range.setEnd(last, last.data.length);
        const box = range.getBoundingClientRect();
        return { x: box.left + box.width / 2, y: box.top + box.height / 2 };`);
    for (const [what, strings, counted] of cases) {
      const before = await counted();
      const point = await paragraph();
      const dropped = await app.execute(DROP, [{ strings, files: [] }, point]);
      assert.deepEqual(dropped, { framed: true, after: false, onRoot: true, inContent: true }, what);
      await waitFor(async () => (await counted()) === before + 1, { what: `${what} inserted` });
    }
    // Plain words are no medium: the frame shows only for what the editor takes in.
    const words = await app.execute(DROP, [{ strings: { 'text/plain': 'just words' }, files: [] }, await paragraph()]);
    assert.equal(words.framed, false);
  });

  test('a file dropped on the editor beside its content is stored next to the document', async () => {
    // Below the last block, where the editor's box goes on past the document.
    // A point of the editor's box that no block covers: its margins beside and below the content.
    const point = await app.execute(`const root = document.querySelector('.mendrel-editor');
      const box = root.getBoundingClientRect();
      const top = Math.max(box.top, 0);
      const bottom = Math.min(box.bottom, innerHeight);
      const candidates = [0.2, 0.4, 0.6, 0.8].flatMap((share) => [[box.left + 3, top + (bottom - top) * share], [box.right - 3, top + (bottom - top) * share]]);
      candidates.push([box.left + box.width / 2, bottom - 3]);
      const found = candidates.find(([x, y]) => {
        const element = document.elementFromPoint(x, y);
        return element && root.contains(element) && !element.closest('.mendrel-prosemirror > *');
      });
      return found && { x: Math.round(found[0]), y: Math.round(found[1]) };`);
    assert.ok(point, 'a margin of the editor on screen');
    const before = await count(app, '.mendrel-prosemirror img.mendrel-image');
    const dropped = await app.execute(DROP, [{ strings: {}, files: [{ name: 'dot.png', type: 'image/png', base64: PIXEL }] }, point]);
    assert.deepEqual(dropped, { framed: true, after: false, onRoot: true, inContent: false });
    await waitFor(async () => (await count(app, '.mendrel-prosemirror img.mendrel-image')) === before + 1, { what: 'the dropped image' });
    const saved = await saveAndRead(app, file, (text) => /!\[[^\]]*\]\((?!https:)[^)]+\)/.test(text), 'the stored image in the file');
    const stored = /!\[[^\]]*\]\((?!https:)([^)\s]+)/.exec(saved)[1];
    assert.ok(existsSync(join(workspace, decodeURIComponent(stored))), `${stored} beside the document`);
  });
});
