// @vitest-environment jsdom
// A long document draws its far blocks as empty stand-ins of about their height and the blocks around the
// selection as the editor does; the document, undo and the written Markdown are those of a short one.
import { describe, expect, it, vi } from 'vitest';
import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import type { DecorationSet } from '@tiptap/pm/view';
import { serializeEditorMarkdown } from '../markdown';
import { editorWith as plainEditorWith } from './testEditor';
import { BOUNDED_BLOCKS, BoundedPage } from './boundedPage';

const editorWith = (markdown: string) => plainEditorWith(markdown, [BoundedPage]);
const paragraphs = (count: number) => Array.from({ length: count }, (_, index) => `Block ${index} with *some* words.`).join('\n\n');
const standIns = (editor: Editor) => editor.view.dom.querySelectorAll(':scope > .mendrel-bounded-stand-in').length;
const laidOut = (editor: Editor) =>
  Array.from(editor.view.dom.querySelectorAll<HTMLElement>(':scope > .mendrel-bounded-stand-in:not(.mendrel-bounded-folded)'));
// The room the stand-ins take: a folded one is one pixel high.
const laidOutHeight = (editor: Editor) =>
  Array.from(editor.view.dom.querySelectorAll<HTMLElement>(':scope > .mendrel-bounded-stand-in')).reduce(
    (sum, element) => sum + (element.classList.contains('mendrel-bounded-folded') ? 1 : parseFloat(element.style.height)),
    0,
  );
const drawn = (editor: Editor, index: number) => !editor.view.dom.children[index].classList.contains('mendrel-bounded-stand-in');
const startOf = (editor: Editor, index: number) => {
  let position = 0;
  for (let at = 0; at < index; at += 1) position += editor.state.doc.child(at).nodeSize;
  return position;
};
const select = (editor: Editor, position: number) =>
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.near(editor.state.doc.resolve(position))));

describe('the bounded page', () => {
  it.each([
    ['a short document', BOUNDED_BLOCKS - 10, 0],
    ['a document at the limit', BOUNDED_BLOCKS, 0],
  ])('draws every block of %s', (_what, count, expected) => {
    const editor = editorWith(paragraphs(count));
    expect(standIns(editor)).toBe(expected);
    expect(editor.view.dom.querySelectorAll('em').length).toBe(count);
  });

  it('draws a long document as empty stand-ins, but for the first blocks and those around the caret', () => {
    const editor = editorWith(paragraphs(1000));
    expect(standIns(editor)).toBeGreaterThan(900);
    expect(drawn(editor, 0)).toBe(true);
    expect(drawn(editor, 500)).toBe(false);
    expect(editor.view.dom.children[500].textContent).toBe('');
  });

  it.each([
    ['the middle', 500],
    ['near the end', 997],
  ])('draws the blocks around a caret placed in %s, so it can move into them', (_what, index) => {
    const editor = editorWith(paragraphs(1000));
    select(editor, startOf(editor, index) + 3);
    for (const near of [index - 1, index, index + 1]) expect(drawn(editor, near)).toBe(true);
    expect(drawn(editor, index - 10)).toBe(false);
  });

  it('types into a far block, undoes it and writes the same Markdown as a short document would', () => {
    const markdown = paragraphs(1000);
    const editor = editorWith(markdown);
    const position = startOf(editor, 700) + 1 + 'Block 700'.length;
    select(editor, position);
    editor.view.dispatch(editor.state.tr.insertText(' typed'));
    expect(editor.view.dom.children[700].textContent).toBe('Block 700 typed with some words.');
    expect(serializeEditorMarkdown(editor.state.doc)).toBe(markdown.replace('Block 700 with', 'Block 700 typed with'));
    editor.commands.undo();
    expect(serializeEditorMarkdown(editor.state.doc)).toBe(markdown);
  });

  it('lays out each run of far blocks as one box as high as its blocks', () => {
    const editor = editorWith(paragraphs(1000));
    expect(laidOut(editor)).toHaveLength(1);
    const perBlock = laidOutHeight(editor) / standIns(editor);
    select(editor, startOf(editor, 500) + 3);
    // The blocks drawn around the caret split the run in two, which keep the heights of the others.
    expect(laidOut(editor)).toHaveLength(2);
    expect(laidOutHeight(editor)).toBeCloseTo(perBlock * standIns(editor));
    expect(drawn(editor, 500)).toBe(true);
  });

  it('grows a stand-in with its block when the block changes out of view', () => {
    const editor = editorWith(paragraphs(1000));
    const before = laidOutHeight(editor);
    const perBlock = before / standIns(editor);
    expect(perBlock).toBeGreaterThan(0);
    editor.view.dispatch(editor.state.tr.insertText('Far words. '.repeat(30), startOf(editor, 600) + 1).setMeta('addToHistory', false));
    expect(drawn(editor, 600)).toBe(false);
    // The run holding it grows by the lines it gained.
    expect(laidOutHeight(editor) - before).toBeGreaterThan(perBlock);
  });

  it('highlights the code blocks it draws, and a far one once it is drawn', async () => {
    const code = (index: number) => `\`\`\`ts\nconst value${index}: number = ${index};\n\`\`\``;
    const blocks = (count: number) => Array.from({ length: count }, (_, index) => (index % 100 === 0 ? code(index) : `Block ${index}.`));
    const highlighted = (editor: Editor, index: number) => {
      const highlight = editor.state.plugins.find((plugin) =>
        (plugin as unknown as { key: string }).key.startsWith('mendrelCodeHighlight'),
      )!;
      const start = startOf(editor, index);
      return (
        (highlight.getState(editor.state) as { decorations: DecorationSet }).decorations.find(
          start,
          start + editor.state.doc.child(index).nodeSize,
        ).length > 0
      );
    };
    const short = editorWith(blocks(300).join('\n\n'));
    await vi.waitFor(() => expect([0, 100, 200].map((index) => highlighted(short, index))).toEqual([true, true, true]), {
      timeout: 30_000,
    });
    const long = editorWith(blocks(1000).join('\n\n'));
    await vi.waitFor(() => expect(highlighted(long, 0)).toBe(true), { timeout: 30_000 });
    expect([100, 500, 900].map((index) => highlighted(long, index))).toEqual([false, false, false]);
    select(long, startOf(long, 500) + 2);
    await vi.waitFor(() => expect(long.view.dom.children[500].querySelector('.mendrel-shiki-token')).not.toBeNull());
    expect([100, 900].map((index) => highlighted(long, index))).toEqual([false, false]);
  }, 60_000);

  it('draws exactly the blocks it keeps marked, through edits, and gives the view marks only while drawing changes', () => {
    const editor = editorWith(paragraphs(1000));
    const bounded = editor.state.plugins.find((plugin) => (plugin as unknown as { key: string }).key.startsWith('mendrelBoundedPage'))!;
    const state = () => bounded.getState(editor.state) as { live: DecorationSet; redraw: DecorationSet };
    const starts = (set: DecorationSet) => set.find().map((mark) => mark.from);
    const drawnStarts = () =>
      [...editor.view.dom.children].flatMap((element, index) =>
        element.classList.contains('mendrel-bounded-stand-in') ? [] : [startOf(editor, index)],
      );
    const ask = (draw: number[], release: number[]) =>
      editor.view.dispatch(
        editor.state.tr.setMeta(bounded, {
          draw: draw.map((index) => startOf(editor, index)),
          release: release.map((index) => startOf(editor, index)),
        }),
      );
    const steps: [string, () => void][] = [
      ['a caret in the middle', () => select(editor, startOf(editor, 500) + 3)],
      ['typing there', () => editor.view.dispatch(editor.state.tr.insertText('typed '))],
      ['Enter there', () => editor.view.dispatch(editor.state.tr.split(editor.state.selection.from))],
      ['blocks coming near the view', () => ask([700, 701, 702], [])],
      ['the caret far away', () => select(editor, startOf(editor, 10) + 3)],
      ['blocks going far from the view', () => ask([], [497, 498, 499, 500, 501, 700, 701])],
      ['a drawn block deleted', () => editor.view.dispatch(editor.state.tr.delete(startOf(editor, 11), startOf(editor, 12)))],
      ['undo', () => editor.commands.undo()],
    ];
    for (const [what, step] of steps) {
      step();
      expect([what, drawnStarts()]).toEqual([what, starts(state().live)]);
      expect([what, drawnStarts().length]).not.toEqual([what, 0]);
      // The next transaction takes the marks away from the view, and draws nothing anew.
      editor.view.dispatch(editor.state.tr.setMeta('nothing', true));
      expect([what, starts(state().redraw), drawnStarts()]).toEqual([what, [], starts(state().live)]);
    }
    expect(drawn(editor, 702)).toBe(true);
    expect(drawn(editor, 500)).toBe(false);
  });
});
