// @vitest-environment jsdom
// Drops of media that are not files: what each kind of drag names, what a drop inserts or tells,
// and the frame the editor's box shows while media are dragged over it.
import { describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import type { EditorToast } from './services';
import { DRAG_HIGHLIGHT, droppedSource, handleMediaDrop, watchMediaDrags } from './mediaDrops';
import { mediaNodeForSource } from './mediaSources';
import { editorWith } from './testEditor';

/** A drag's data as the page sees it at the drop. */
function transfer(data: Record<string, string>, files: File[] = []): DataTransfer {
  return {
    types: [...Object.keys(data), ...(files.length > 0 ? ['Files'] : [])],
    getData: (type: string) => data[type] ?? '',
    files,
    items: files.map((file) => ({ kind: 'file', getAsFile: () => file })),
  } as unknown as DataTransfer;
}

function dragEvent(type: string, dataTransfer: DataTransfer): DragEvent {
  const event = new Event(type, { bubbles: true, cancelable: true });
  return Object.assign(event, { dataTransfer, clientX: 10, clientY: 10 }) as DragEvent;
}

/** An editor whose every drop lands at the start of its first paragraph (the test's page has no layout). */
function dropTarget(markdown: string): Editor {
  const current = editorWith(markdown);
  current.view.posAtCoords = () => ({ pos: 1, inside: -1, affinity: 0 });
  return current;
}

describe('the source a drop names', () => {
  const current = () => editorWith('');
  const namesMedium = (source: string) => mediaNodeForSource(current(), source) !== null;
  it.each([
    [
      'an image of a web page',
      { 'text/html': '<p><img src="https://example.com/a.png"></p>' },
      { source: 'https://example.com/a.png', forceImage: true },
    ],
    [
      'a download',
      { DownloadURL: 'image/png:a.png:https://example.com/get?id=1' },
      { source: 'https://example.com/get?id=1', forceImage: true },
    ],
    [
      'a link list',
      { 'text/uri-list': '# from a page\r\nhttps://example.com/clip.mp4' },
      { source: 'https://example.com/clip.mp4', forceImage: false },
    ],
    ['a link to a page', { 'text/uri-list': 'https://example.com/page' }, null],
    [
      'a Markdown image in text',
      { 'text/plain': 'see ![a](https://example.com/a.gif)' },
      { source: 'https://example.com/a.gif', forceImage: true },
    ],
    [
      'a video address in text',
      { 'text/plain': 'https://youtu.be/abcdefghijk' },
      { source: 'https://youtu.be/abcdefghijk', forceImage: false },
    ],
    ['words', { 'text/plain': 'just words' }, null],
  ])('%s', (_what, data, expected) => {
    expect(droppedSource(transfer(data), namesMedium)).toEqual(expected);
  });
});

describe('dropping media that are not files', () => {
  it('inserts an image dragged from a web page where it lands', async () => {
    const current = dropTarget('text');
    const event = dragEvent('drop', transfer({ 'text/html': '<img src="https://example.com/a.png">' }));
    expect(handleMediaDrop(current, event, { filePath: '/notes/a.md' })).toBe(true);
    expect(event.defaultPrevented).toBe(true);
    await Promise.resolve();
    expect(current.state.doc.firstChild?.firstChild?.type.name).toBe('image');
  });

  it('tells when the source it names cannot be taken in, and leaves drops that name nothing to the browser', async () => {
    const toasts: EditorToast[] = [];
    const current = dropTarget('text');
    // A local file is imported by the native side, which this editor does not have.
    const services = { filePath: '/notes/a.md', onToast: (toast: EditorToast) => toasts.push(toast) };
    expect(handleMediaDrop(current, dragEvent('drop', transfer({ 'text/uri-list': 'file:///home/me/a.png' })), services)).toBe(true);
    await new Promise((resolve) => setTimeout(resolve));
    expect(toasts).toEqual([
      { type: 'info', title: 'Image Drop Skipped', description: 'The dragged item is not a supported image source.' },
    ]);
    expect(handleMediaDrop(current, dragEvent('drop', transfer({ 'text/plain': 'just words' })), services)).toBe(false);
  });
});

describe("the editor's box under a drag", () => {
  it('frames itself while media are over it, through its inner elements, and takes drops beside the content', async () => {
    const current = dropTarget('text');
    const root = current.view.dom.parentElement!;
    const inner = current.view.dom.querySelector('p')!;
    const stop = watchMediaDrags(root, current, () => ({ filePath: '/notes/a.md' }));
    const media = transfer({ 'text/uri-list': 'https://example.com/a.png' });
    root.dispatchEvent(dragEvent('dragenter', media));
    inner.dispatchEvent(dragEvent('dragenter', media));
    root.dispatchEvent(dragEvent('dragleave', media));
    expect(root.classList.contains(DRAG_HIGHLIGHT)).toBe(true);
    inner.dispatchEvent(dragEvent('dragleave', media));
    expect(root.classList.contains(DRAG_HIGHLIGHT)).toBe(false);
    root.dispatchEvent(dragEvent('dragenter', transfer({ 'text/plain': 'words' })));
    expect(root.classList.contains(DRAG_HIGHLIGHT)).toBe(false);

    root.dispatchEvent(dragEvent('dragenter', media));
    const drop = dragEvent('drop', media);
    root.dispatchEvent(drop);
    expect([root.classList.contains(DRAG_HIGHLIGHT), drop.defaultPrevented]).toEqual([false, true]);
    await Promise.resolve();
    expect(current.state.doc.firstChild?.firstChild?.type.name).toBe('image');
    stop();
  });
});
