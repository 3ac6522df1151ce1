// @vitest-environment jsdom
// Block behaviour in a mounted editor: task checkboxes, Enter in headings, and callouts and
// footnotes typed as text becoming what they stand for on Enter.
import { describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { closeHistory, undo } from '@tiptap/pm/history';
import { markdownToDocument, serializeEditorMarkdown } from '../markdown';
import { editorWith, pressKey } from './testEditor';
import { runSlashItem, slashCommandItems, slashQueryAt } from './slashMenu';

/** The written document without the empty paragraphs that end it (the editor keeps one there). */
const write = (current: Editor) => serializeEditorMarkdown(current.state.doc).replace(/(\s|&nbsp;)+$/, '');

const pressEnter = (current: Editor) => pressKey(current, 'Enter');

/** The cursor after the first occurrence of `text` in the document. */
function cursorAfter(current: Editor, text: string): void {
  let at = -1;
  current.state.doc.descendants((node, position) => {
    if (at < 0 && node.isText && node.text!.includes(text)) at = position + node.text!.indexOf(text) + text.length;
    return at < 0;
  });
  current.view.dispatch(current.state.tr.setSelection(TextSelection.create(current.state.doc, at)));
}

describe('a block made at the end of a formatted paragraph', () => {
  const before = 'Some **bold** and $x^2$ and ![pic](a.png)';
  const runItem = (id: string) => (current: Editor) => {
    const item = slashCommandItems({ filePath: '' }).find((candidate) => candidate.id === id)!;
    runSlashItem(current, item, slashQueryAt(current.state)!, { filePath: '' });
  };
  it.each([
    ['Enter on "/mermaid"', ' /mermaid', pressEnter, 'mendrelMermaid'],
    ["the slash menu's diagram", ' /mer', runItem('mermaid'), 'mendrelMermaid'],
    ["the slash menu's table", ' /table', runItem('table'), 'table'],
  ])('%s keeps the text before it as written', (_what, trigger, run, block) => {
    const current = editorWith(before + trigger);
    current.commands.setTextSelection(current.state.doc.child(0).nodeSize - 1);
    run(current);
    expect(current.state.doc.child(1).type.name).toBe(block);
    expect(write(current).startsWith(before + '\n\n')).toBe(true);
  });
});

describe('task checkboxes', () => {
  it('a click toggles the item as an undoable edit, written as "- [x]"', () => {
    const current = editorWith('- [ ] first\n- [ ] second\n  - [x] nested');
    const boxes = current.view.dom.querySelectorAll<HTMLInputElement>('li[data-type="taskItem"] input[type="checkbox"]');
    expect([...boxes].map((box) => box.checked)).toEqual([false, false, true]);
    boxes[1]!.click();
    expect(write(current)).toBe('- [ ] first\n- [x] second\n  - [x] nested');
    expect(boxes[1]!.checked).toBe(true);
    boxes[2]!.click();
    expect(write(current)).toBe('- [ ] first\n- [x] second\n  - [ ] nested');
    undo(current.state, current.view.dispatch);
    expect(write(current)).toBe('- [ ] first\n- [x] second\n  - [x] nested');
  });

  it('a read-only editor keeps the item as it is', () => {
    const current = editorWith('- [ ] task');
    current.setEditable(false);
    const box = current.view.dom.querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    box.click();
    expect([box.checked, write(current)]).toEqual([false, '- [ ] task']);
  });
});

describe('Enter in a heading', () => {
  it.each([
    ['in the middle: the rest goes on as a paragraph', 'Tit', '## Tit\n\nle'],
    ['at the end: a new paragraph', 'Title', '## Title'],
  ])('%s', (_, before, written) => {
    const current = editorWith('## Title');
    cursorAfter(current, before);
    expect(pressEnter(current)).toBe(true);
    expect(current.state.doc.child(1).type.name).toBe('paragraph');
    expect(write(current)).toBe(written);
  });

  it('at the start: the heading moves down and stays a heading', () => {
    const current = editorWith('## Title');
    current.view.dispatch(current.state.tr.setSelection(TextSelection.create(current.state.doc, 1)));
    pressEnter(current);
    expect([current.state.doc.child(0).type.name, current.state.doc.child(1).type.name]).toEqual(['paragraph', 'heading']);
    expect(write(current)).toBe('\n\n## Title');
  });
});

describe('typed callouts', () => {
  it('a quote typed with a callout header becomes a callout on Enter in its empty last line', () => {
    const current = editorWith('> \\[!WARNING\\] Heads *up*\n>\n> Be careful.');
    cursorAfter(current, 'careful.');
    pressEnter(current);
    expect(current.state.doc.firstChild!.type.name).toBe('blockquote');
    pressEnter(current);
    const callout = current.state.doc.firstChild!;
    expect(callout.type.name).toBe('mendrelHtmlBlock');
    expect(callout.attrs.html).toContain('data-callout-type="warning"');
    expect(callout.attrs.html).toContain('<em>up</em>');
    expect(current.state.selection.$from.parent.type.name).toBe('paragraph');
    expect(write(current)).toBe('> [!WARNING] Heads *up*\n>\n> Be careful.');
    // Loaded again, it is the same callout.
    expect(serializeEditorMarkdown(markdownToDocument(write(current), 'editor-content-sync'))).toBe(write(current));
  });

  it('a plain quote is left on Enter in its empty last line, as before', () => {
    const current = editorWith('> Just a quote');
    cursorAfter(current, 'quote');
    pressEnter(current);
    pressEnter(current);
    expect(current.state.doc.firstChild!.type.name).toBe('blockquote');
    expect(current.state.doc.child(1).type.name).toBe('paragraph');
    expect(write(current)).toBe('> Just a quote');
  });
});

/** Types `text` at the selection a character at a time, as the keyboard does: input rules run. */
function typeText(current: Editor, text: string): void {
  const { view } = current;
  for (const char of text) {
    const { from, to } = view.state.selection;
    const insert = () => view.state.tr.insertText(char, from, to);
    if (!view.someProp('handleTextInput', (handle) => handle(view, from, to, char, insert))) view.dispatch(insert());
  }
}

describe('typed footnotes', () => {
  it('Enter after a typed definition makes footnotes of it and its references, as one undoable edit', () => {
    const loaded = 'See \\[^b\\] and \\[^a\\], not \\[^c\\].';
    const current = editorWith(loaded);
    cursorAfter(current, 'not \\[^c\\].'.replace(/\\/g, ''));
    pressEnter(current);
    typeText(current, '[^a]: A note');
    pressEnter(current);
    typeText(current, '[^b]: B note end');
    const typed = write(current);
    // As a pause in typing would: the conversion is an undo step of its own.
    current.view.dispatch(closeHistory(current.state.tr));
    expect(pressEnter(current)).toBe(true);
    const links: string[] = [];
    current.state.doc.descendants((node) => {
      const link = node.marks.find((mark) => mark.type.name === 'link');
      if (link) links.push(`${node.text}:${link.attrs.href as string}`);
    });
    expect(links).toEqual(['1:#mendrel-fn-b', '2:#mendrel-fn-a']);
    // The empty paragraph holding the cursor stands before the definitions.
    expect(write(current)).toBe('See [^b] and [^a], not \\[^c\\].\n\n\n\n\n[^b]: B note end\n[^a]: A note');
    // The cursor waits in an empty paragraph where the definition was.
    expect(current.state.selection.$from.parent.type.name).toBe('paragraph');
    expect(current.state.selection.$from.parent.content.size).toBe(0);
    undo(current.state, current.view.dispatch);
    expect(write(current)).toBe(typed);
  });

  // Text its author escaped stays text, whatever Enter is pressed after.
  it.each<[string, (current: Editor) => void]>([
    ['on an empty line below', (current) => (cursorAfter(current, 'More'), pressEnter(current))],
    ['at the end of the escaped definition', (current) => cursorAfter(current, 'Note')],
    ['after typing on at the end of the escaped definition', (current) => (cursorAfter(current, 'Note'), typeText(current, ' too'))],
  ])('escaped definitions stay text on Enter %s', (_, arrange) => {
    const loaded = 'Text \\[^x\\]\n\n\\[^x\\]: Note\n\nMore';
    const current = editorWith(loaded);
    arrange(current);
    pressEnter(current);
    expect(write(current)).toMatch(/^Text \\\[\^x\\\]\n\n\\\[\^x\\\]: Note/);
    let links = 0;
    current.state.doc.descendants((node) => void (links += node.marks.some((mark) => mark.type.name === 'link') ? 1 : 0));
    expect(links).toBe(0);
  });
});

describe('editing a callout in place', () => {
  it('a click opens its Markdown; text that is still a callout replaces it, other text leaves it as it was', () => {
    const current = editorWith('> [!NOTE] Title\n> Body');
    const block = current.view.dom.querySelector<HTMLElement>('.mendrel-html-block--callout')!;
    expect(block.classList.contains('is-editable')).toBe(true);
    block.querySelector<HTMLElement>('.callout-title')!.click();
    const textarea = block.querySelector<HTMLTextAreaElement>('.mendrel-html-block-textarea')!;
    expect([textarea.hidden, textarea.value]).toEqual([false, '> [!NOTE] Title\n> Body']);
    const type = (text: string) => {
      textarea.value = text;
      textarea.dispatchEvent(new Event('input'));
    };
    type('> [!TIP] New title\n> Body *two*\n\n');
    expect(write(current)).toBe('> [!TIP] New title\n> Body *two*');
    expect(block.querySelector('.callout')!.getAttribute('data-callout-type')).toBe('tip');
    type('> Tip: New title');
    expect(write(current)).toBe('> [!TIP] New title\n> Body *two*');
  });

  it('other HTML blocks do not open for editing; a details body shows inside its details', () => {
    const current = editorWith('<details><summary>More</summary>\n\nHidden *text*\n\n</details>');
    const block = current.view.dom.querySelector<HTMLElement>('.mendrel-html-block')!;
    expect(block.querySelector('details > p')!.innerHTML).toBe('Hidden <em>text</em>');
    block.querySelector<HTMLElement>('.mendrel-html-block-preview')!.click();
    expect([block.classList.contains('is-editable'), block.querySelector<HTMLTextAreaElement>('textarea')!.hidden]).toEqual([false, true]);
  });
});
