// An image on the real clipboard pasted with Ctrl+V: the web view pastes it as an address only
// the page knows, which the saved file must never hold. It is stored beside the document and
// linked by its relative path, in a paragraph and in a table cell alike; an untitled document
// keeps it until its first save stores it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';
import { deflateSync, inflateSync } from 'node:zlib';

import { ROOT, waitFor } from './harness.mjs';
import { count, openRenderedDocument, saveAndRead, typeKeys } from './rendered-document.mjs';

const RED = [0xd0, 0x20, 0x30];
const WIDTH = 5;
const HEIGHT = 3;

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit += 1) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const framed = Buffer.alloc(body.length + 8);
  framed.writeUInt32BE(data.length, 0);
  body.copy(framed, 4);
  framed.writeUInt32BE(crc32(body), body.length + 4);
  return framed;
}

// A small PNG of one colour.
function solidPng() {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(WIDTH, 0);
  header.writeUInt32BE(HEIGHT, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.from([0, ...Array.from({ length: WIDTH }, () => RED).flat()]);
  const pixels = Buffer.concat(Array.from({ length: HEIGHT }, () => row));
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), chunk('IHDR', header), chunk('IDAT', deflateSync(pixels)), chunk('IEND', Buffer.alloc(0))]);
}

// The size and first pixel of a PNG file, whatever encoder wrote it.
function readPng(bytes) {
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', 'the stored file is no PNG');
  let at = 8;
  let header = null;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.subarray(at + 4, at + 8).toString('latin1');
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') header = body;
    if (type === 'IDAT') data.push(body);
    at += length + 12;
  }
  const pixels = inflateSync(Buffer.concat(data));
  // Whatever the first row's filter, its first pixel is stored as it is.
  return { width: header.readUInt32BE(0), height: header.readUInt32BE(4), first: [...pixels.subarray(1, 4)] };
}

// The relative image links a saved text holds, each checked to be a stored copy of the image.
function storedImages(folder, text) {
  assert.doesNotMatch(text, /blob:|data:/, 'the file holds an address only the page knew');
  const links = [...text.matchAll(/!\[[^\]]*\]\(([^)\s]+)\)/g)].map((match) => match[1]);
  for (const link of links) {
    assert.match(link, /^\.\/[^/]+\.assets\/[^/]+\.png$/);
    const path = join(folder, link);
    assert.ok(existsSync(path), `${link} was not stored`);
    assert.deepEqual(readPng(readFileSync(path)), { width: WIDTH, height: HEIGHT, first: RED });
  }
  return links;
}

const DOCUMENT = ['# Pasted', '', 'First line', '', '| Name | Picture |', '| --- | --- |', '| red | cell |', ''].join('\n');

describe('images pasted from the clipboard', () => {
  let app;
  let workspace;
  let file;
  let clipboard;
  let answers;

  // Puts the image on the clipboard again (a copy in between would have replaced it).
  const takeClipboard = async () => {
    clipboard.stdin.write('take\n');
    await answers.next();
  };

  // Pastes with the real keys once the caret is where the keys before put it.
  const pasteInto = async (selector, text) => {
    await app.pointerClick(await app.screenPoint(selector, { x: 0.9, y: 0.5 }));
    await app.keys('End');
    await waitFor(() => app.execute(`return getSelection().anchorNode?.textContent === ${JSON.stringify(text)};`), { what: `the caret after "${text}"` });
    await takeClipboard();
    await app.keys('ctrl+v');
  };

  before(async () => {
    ({ app, workspace, file } = await openRenderedDocument('pasted-images', 'notes.md', DOCUMENT, 'First line'));
    const png = join(dirname(file), '..', 'red.png');
    writeFileSync(png, solidPng());
    clipboard = spawn('/usr/bin/python3', [join(ROOT, 'tests/e2e/clipboard_image.py'), png], { stdio: ['pipe', 'pipe', 'inherit'] });
    answers = createInterface({ input: clipboard.stdout })[Symbol.asyncIterator]();
  });

  after(async () => {
    clipboard?.stdin.end();
    await app?.stop();
  });

  test('Ctrl+V into a saved document stores the image beside it, in a paragraph and in a table cell', async () => {
    await pasteInto('.mendrel-prosemirror > p', 'First line');
    await waitFor(async () => (await count(app, '.mendrel-prosemirror p img.mendrel-image')) === 1, { what: 'the pasted image' });
    await pasteInto('.mendrel-prosemirror td:last-child p', 'cell');
    await waitFor(async () => (await count(app, '.mendrel-prosemirror td img.mendrel-image')) === 1, { what: 'the image in the cell' });
    const saved = await saveAndRead(app, file, (text) => (text.match(/!\[/g) ?? []).length === 2, 'both images in the file');
    assert.equal(storedImages(workspace, saved).length, 2);
    assert.match(saved, /^First line!\[\]\(\.\/notes\.assets\/[^)]+\)$/m);
    assert.match(saved, /^\| red +\| cell!\[\]\(\.\/notes\.assets\/[^)]+\) +\|$/m);
    // What the editor shows is the stored file.
    await waitFor(
      () => app.execute("return [...document.querySelectorAll('.mendrel-prosemirror img.mendrel-image')].every((image) => image.complete && image.naturalWidth === 5 && !image.src.startsWith('blob:'));"),
      { what: 'the images shown from their files' },
    );
  });

  test('an untitled document keeps a pasted image until its first save stores it', async () => {
    await app.keys('ctrl+n');
    await waitFor(() => app.execute("return document.querySelector('.editor-tab.active')?.getAttribute('data-tab-path')?.startsWith('mendrel-unsaved://');"), {
      what: 'the untitled tab',
    });
    await waitFor(() => app.execute("return document.querySelector('.mendrel-prosemirror')?.contains(document.activeElement) ?? false;"), {
      what: 'the caret in the new document',
    });
    await typeKeys('Draft');
    await pasteInto('.mendrel-prosemirror > p', 'Draft');
    // Kept as a data URL, which outlives the page as the web view's own address would not.
    await waitFor(() => app.execute("return document.querySelector('.mendrel-prosemirror img.mendrel-image')?.getAttribute('src')?.startsWith('data:image/png') ?? false;"), {
      what: 'the pasted image kept in the document',
    });
    await app.keys('ctrl+s');
    await waitFor(() => app.execute("return document.querySelector('#save-location-file-name') !== null;"), { what: 'the save-location dialog' });
    await app.keys('ctrl+a');
    await typeKeys('Drafted.md');
    await app.keys('Return');
    const saved = join(workspace, 'Drafted.md');
    let text = '';
    await waitFor(() => existsSync(saved) && /\.assets\//.test((text = readFileSync(saved, 'utf8'))), { what: 'the image linked in the new file' }).catch(
      (error) => {
        throw new Error(`${error.message}; the file holds ${JSON.stringify(text.slice(0, 300))}`);
      },
    );
    assert.deepEqual(
      storedImages(workspace, text).map((link) => link.split('/')[1]),
      ['Drafted.assets'],
    );
    assert.match(text, /^Draft!\[\]\(/m);
  });
});
