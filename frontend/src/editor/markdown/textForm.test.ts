import { describe, expect, it } from 'vitest';
import { markdownToDocument, serializeEditorMarkdown } from '.';
import { inTextForm, textFormOf } from './textForm';

// A file read into the rendered editor and written back without an edit.
const roundTrip = (text: string) =>
  inTextForm(serializeEditorMarkdown(markdownToDocument(text, 'editor-initial-content')), textFormOf(text));

describe('the form of a Markdown file', () => {
  it.each([
    ['a final line break', '# Title\n\nBody.\n'],
    ['no final line break', '# Title\n\nBody.'],
    ['a byte-order mark before a heading', '\uFEFF# Title\n\nBody.\n'],
    ['a byte-order mark and no final line break', '\uFEFF- item'],
    ['nothing at all', ''],
  ])('is kept through the rendered editor: %s', (_, text) => {
    expect(roundTrip(text)).toBe(text);
  });

  it('reads a heading behind a byte-order mark as a heading', () => {
    expect(markdownToDocument('\uFEFF# Title', 'editor-initial-content').firstChild?.type.name).toBe('heading');
  });

  it('adds no second line break, and none to a document emptied by the user', () => {
    const form = textFormOf('text\n');
    expect(inTextForm('code\n', form)).toBe('code\n');
    expect(inTextForm('', form)).toBe('');
  });
});
