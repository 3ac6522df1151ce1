// @vitest-environment jsdom
// Web addresses typed or pasted into the rendered editor become links; the Markdown written for
// them reads back as the same links.
import { describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { Fragment, Slice, type Node as PmNode } from '@tiptap/pm/model';
import { serializeEditorMarkdown } from '../markdown';
import { linkPastedAddresses, webAddressIn } from './autolink';
import { loneLinkTarget } from './pasteIntake';
import { editorWith } from './testEditor';

describe('a typed word as a web address', () => {
  it.each([
    ['https://example.com/page', { text: 'https://example.com/page', href: 'https://example.com/page' }],
    ['www.example.org', { text: 'www.example.org', href: 'https://www.example.org' }],
    ['https://example.com.', { text: 'https://example.com', href: 'https://example.com' }],
    [
      'https://en.example.org/wiki/Thing_(x))',
      { text: 'https://en.example.org/wiki/Thing_(x)', href: 'https://en.example.org/wiki/Thing_(x)' },
    ],
    ['(https://example.com)', null],
    ['https://', null],
    ['example.com', null],
    ['www.example', null],
    ['ftp://example.com', null],
  ])('%s', (word, expected) => {
    expect(webAddressIn(word)).toEqual(expected);
  });
});

describe('a pasted text as one link target', () => {
  it.each([
    [' https://example.com/a?b=c \n', 'https://example.com/a?b=c'],
    ['mailto:me@example.com', 'mailto:me@example.com'],
    ['tel:+44 20 7946 0000', null],
    ['tel:+442079460000', 'tel:+442079460000'],
    ['see https://example.com', null],
    ['https://example.com and more', null],
  ])('%j', (text, expected) => {
    expect(loneLinkTarget(text)).toBe(expected);
  });
});

/** Types text at the end as the keyboard does: each character through the input rules, else inserted. */
function type(current: Editor, text: string): void {
  current.commands.focus('end');
  for (const character of text) {
    const { view } = current;
    const { from, to } = view.state.selection;
    const handled = view.someProp('handleTextInput', (handle) =>
      handle(view, from, to, character, () => view.state.tr.insertText(character, from, to)),
    );
    if (!handled) view.dispatch(view.state.tr.insertText(character, from, to));
  }
}

describe('typing an address', () => {
  it('links it when the word ends, and writes it as a link', () => {
    const current = editorWith('Read');
    type(current, ' https://example.com/a, then www.example.org ok');
    expect(serializeEditorMarkdown(current.state.doc)).toBe(
      'Read [https://example.com/a](https://example.com/a), then [www.example.org](https://www.example.org) ok',
    );
  });

  it('links it on Enter, and leaves addresses in code alone', () => {
    const current = editorWith('`https://example.com` and');
    type(current, ' https://example.com/x');
    current.view.someProp('handleKeyDown', (handle) => handle(current.view, new KeyboardEvent('keydown', { key: 'Enter' })));
    expect(serializeEditorMarkdown(current.state.doc)).toBe('`https://example.com` and [https://example.com/x](https://example.com/x)\n\n');
  });
});

describe('pasted text', () => {
  it('comes in with its addresses linked, but not inside code or existing links', () => {
    const current = editorWith('');
    const { schema } = current;
    const paragraph = (text: PmNode) => schema.nodes.paragraph!.create(null, text);
    const slice = new Slice(
      Fragment.from([
        paragraph(schema.text('see https://example.com/a. and mail@www.example.org or www.example.org!')),
        paragraph(schema.text('https://example.com/c', [schema.marks.code!.create()])),
        schema.nodes.codeBlock!.create(null, schema.text('https://example.com/d')),
      ]),
      0,
      0,
    );
    const doc = schema.nodes.doc!.create(null, linkPastedAddresses(slice, schema, false).content);
    expect(serializeEditorMarkdown(doc)).toBe(
      'see [https://example.com/a](https://example.com/a). and mail@www.example.org or [www.example.org](https://www.example.org)!\n\n`https://example.com/c`\n\n```\nhttps://example.com/d\n```',
    );
  });
});
