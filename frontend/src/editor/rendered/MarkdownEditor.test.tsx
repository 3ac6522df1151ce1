// @vitest-environment jsdom
// The rendered editor as its owner drives it: the theme on its root, marks stored for the text
// it shows, the log line of a failing load, and the caret margin it keeps in its scroll area.
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '@tiptap/core';
import type { EditorProps } from '../handles';
import type { ProvenanceState } from '../../agent/provenanceSnapshot';
import { buildProvenanceSnapshot } from '../../agent/provenanceSnapshot';
import { provenanceHash } from '../../agent/provenanceRanges';
import { MarkdownEditor, type MarkdownEditorProps } from './MarkdownEditor';

vi.mock('../markdown', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../markdown')>();
  return {
    ...actual,
    markdownToDocument: (...args: Parameters<typeof actual.markdownToDocument>) => {
      if (args[0].includes('UNREADABLE')) throw new Error('cannot read');
      return actual.markdownToDocument(...args);
    },
  };
});

const mounted: { root: Root; host: HTMLElement }[] = [];
afterEach(() => {
  for (const { root, host } of mounted.splice(0)) {
    act(() => root.unmount());
    host.remove();
  }
});

const PATH = '/notes/a.md';

/** Mounts the editor inside a scroll area `height` px high; answers a function that renders it again with other props. */
function mount(props: Partial<MarkdownEditorProps>, height = 600) {
  const host = document.body.appendChild(document.createElement('div'));
  host.className = 'editor-scroll-area';
  Object.defineProperty(host, 'clientHeight', { value: height });
  const root = createRoot(host);
  mounted.push({ root, host });
  const base: EditorProps = {
    content: '',
    filePath: PATH,
    onChange: () => {},
    onContextMenu: () => {},
    restoreCursorOffset: null,
    restoreCursorSequence: null,
  };
  const render = (next: Partial<MarkdownEditorProps>) => act(() => root.render(createElement(MarkdownEditor, { ...base, ...next })));
  render(props);
  return {
    rerender: (next: Partial<MarkdownEditorProps>) => render({ ...props, ...next }),
    root: () => host.querySelector('.mendrel-prosemirror')!,
  };
}

describe('the rendered editor under its owner', () => {
  it('carries the theme it is given on its root, and follows a change', () => {
    const editor = mount({ content: 'text', theme: 'dark' });
    expect(editor.root().className).toContain('theme-dark');
    editor.rerender({ theme: 'light' });
    expect(editor.root().className).toContain('theme-light');
    expect(editor.root().className).not.toContain('theme-dark');
  });

  it('loads the marks stored for the text it shows when they arrive after it', () => {
    const content = 'intro\n\nanswer text\n';
    const editor = mount({ content });
    expect(editor.root().querySelector('.mendrel-ai-generated-block')).toBeNull();
    const range = {
      start: 7,
      end: 18,
      rawMarkdown: 'answer text',
      rawMarkdownHash: provenanceHash('answer text'),
      id: 'range-1',
      provenanceId: 'ai-1',
      sourceMessageId: 'message-1',
      createdAt: 5,
    };
    const provenance: ProvenanceState = buildProvenanceSnapshot(content, [range], null, null);
    editor.rerender({ content, provenance });
    expect(editor.root().querySelector('.mendrel-ai-generated-block')?.textContent).toBe('answer text');
  });

  it('writes a failing load with the file path to the console and shows the text as Markdown', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const editor = mount({ content: 'first' });
    editor.rerender({ content: '**UNREADABLE** text' });
    expect(logged).toHaveBeenCalledWith(
      '[Mendrel Editor Content Sync Error]',
      expect.objectContaining({ filePath: PATH, message: 'cannot read' }),
    );
    expect(editor.root().textContent).toBe('UNREADABLE text');
    logged.mockRestore();
  });

  it.each([
    [1000, 96],
    [300, 54],
    [100, 32],
  ])('in a scroll area %i px high keeps the caret %i px from its edges', (height, margin) => {
    const editor = mount({ content: 'text' }, height);
    const { view } = (editor.root() as HTMLElement & { editor: Editor }).editor;
    expect([view.someProp('scrollMargin'), view.someProp('scrollThreshold')]).toEqual([margin, margin]);
  });
});
