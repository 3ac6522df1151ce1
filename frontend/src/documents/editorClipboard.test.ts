// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import type { RenderedEditorHandle, SourceEditorHandle } from '../editor/handles';
import { copySelection, imageFile, keepClipboardEventsToFocus, pasteInto, readClipboard } from './editorClipboard';

function sourceHandle(selection = ''): SourceEditorHandle & { inserted: string[]; deleted: number } {
  const handle = {
    inserted: [] as string[],
    deleted: 0,
    getSelectedMarkdown: () => selection,
    getSelectedPlainText: () => selection.replace(/\*/g, ''),
    deleteSelection: () => {
      handle.deleted += 1;
      return true;
    },
    insertText: (text: string) => {
      handle.inserted.push(text);
      return true;
    },
  };
  return handle as unknown as SourceEditorHandle & { inserted: string[]; deleted: number };
}

function renderedHandle() {
  const inserted: string[] = [];
  const media: File[][] = [];
  const handle = {
    insertMarkdown: (text: string) => inserted.push(text) > 0,
    insertMediaFiles: async (files: File[]) => media.push(files) > 0,
  } as unknown as RenderedEditorHandle;
  return { handle, inserted, media };
}

const clipboardWith = (writeText: (text: string) => Promise<void>) => ({ writeText }) as unknown as Clipboard;

describe('copy, cut and plain copy', () => {
  it('cuts after a successful write and deletes nothing when the write fails', async () => {
    const toasts: string[] = [];
    const handle = sourceHandle('**bold**');
    const written: string[] = [];
    await copySelection(
      handle,
      'cut',
      (toast) => toasts.push(toast.title),
      clipboardWith(async (text) => void written.push(text)),
    );
    expect([written, handle.deleted, toasts]).toEqual([['**bold**'], 1, []]);
    await copySelection(
      handle,
      'cut',
      (toast) => toasts.push(toast.title),
      clipboardWith(() => Promise.reject(new Error('denied'))),
    );
    expect([handle.deleted, toasts]).toEqual([1, ['Clipboard Unavailable']]);
  });

  it('copies plain text and does nothing without a selection', async () => {
    const written: string[] = [];
    const clipboard = clipboardWith(async (text) => void written.push(text));
    await copySelection(sourceHandle('**bold**'), 'plain', () => undefined, clipboard);
    await copySelection(sourceHandle(''), 'copy', () => undefined, clipboard);
    await copySelection(undefined, 'copy', () => undefined, clipboard);
    expect(written).toEqual(['bold']);
  });

  it('copies the sanitised HTML of the Markdown beside the Markdown', async () => {
    const items: Record<string, Blob>[] = [];
    vi.stubGlobal(
      'ClipboardItem',
      class {
        constructor(parts: Record<string, Blob>) {
          items.push(parts);
        }
      },
    );
    try {
      const markdown =
        'A <img src="x.png" onerror="alert(1)"> <script>alert(2)</script> **b** <iframe src="java\tscript:alert(3)"></iframe>';
      const clipboard = { write: async () => undefined } as unknown as Clipboard;
      await copySelection(sourceHandle(markdown), 'copy', () => undefined, clipboard);
      const html = await items[0]!['text/html']!.text();
      expect(html).toContain('<strong>b</strong>');
      expect(html).not.toMatch(/onerror|<script|allow-scripts/);
      expect(await items[0]!['text/plain']!.text()).toBe(markdown);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('paste', () => {
  const image = { width: 1, height: 1, rgba: [0, 0, 0, 255] };

  it.each([
    ['source', { text: 'hi', image: null }, true, ['hi']],
    ['source', { text: null, image }, false, []],
    ['source', { text: '', image: null }, false, []],
  ] as const)('%s with %j inserts: %s', async (mode, content, result, inserted) => {
    const handle = sourceHandle();
    expect(await pasteInto(mode, { source: handle }, content)).toBe(result);
    expect(handle.inserted).toEqual(inserted);
  });

  it('rendered mode strips trailing space before an image and inserts both', async () => {
    const { handle, inserted } = renderedHandle();
    expect(await pasteInto('rendered', { rendered: handle }, { text: 'caption  \n', image })).toBe(true);
    expect(inserted).toEqual(['caption\n\n']);
  });

  it('falls back to the page clipboard text, then to nothing', async () => {
    const page = { readText: () => Promise.resolve('page text') } as unknown as Clipboard;
    expect(await readClipboard(() => Promise.reject('no'), page)).toEqual({ text: 'page text', image: null });
    const none = { readText: () => Promise.reject(new Error('denied')) } as unknown as Clipboard;
    expect(await readClipboard(() => Promise.reject('no'), none)).toEqual({ text: null, image: null });
  });

  it.each([[{ width: 0, height: 1, rgba: [] }], [{ width: 2, height: 2, rgba: [1, 2, 3] }]])('makes no file of %j', async (bad) => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    expect(await imageFile(bad)).toBeNull();
  });
});

describe('keepClipboardEventsToFocus', () => {
  document.body.innerHTML = `
    <div class="mendrel-editor" contenteditable="true" tabindex="0"><p id="text">x</p></div>
    <button id="tree-row"></button>`;
  const editor = document.querySelector<HTMLElement>('.mendrel-editor')!;
  const reached: string[] = [];
  editor.addEventListener('paste', (event) => reached.push(event.type));
  editor.addEventListener('cut', (event) => reached.push(event.type));
  const stop = keepClipboardEventsToFocus();

  it.each([
    ['the editor focused: the editor receives it', 'paste', '.mendrel-editor', true],
    ['the editor focused: the editor receives it', 'cut', '.mendrel-editor', true],
    ['a tree row focused: stopped before the editor', 'paste', '#tree-row', false],
    ['a tree row focused: stopped before the editor', 'cut', '#tree-row', false],
  ])('%s (%s)', (_, type, focused, delivered) => {
    reached.length = 0;
    document.querySelector<HTMLElement>(focused)!.focus();
    const event = new Event(type, { bubbles: true, cancelable: true });
    document.getElementById('text')!.dispatchEvent(event);
    expect(reached).toEqual(delivered ? [type] : []);
    expect(event.defaultPrevented).toBe(!delivered);
  });

  it('lets everything through once removed', () => {
    stop();
    reached.length = 0;
    document.getElementById('tree-row')!.focus();
    document.getElementById('text')!.dispatchEvent(new Event('paste', { bubbles: true, cancelable: true }));
    expect(reached).toEqual(['paste']);
  });
});
