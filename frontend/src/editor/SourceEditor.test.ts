import { describe, expect, it } from 'vitest';
import { ChangeSet, EditorState } from '@codemirror/state';
import { applyChanges } from './SourceEditor';

function edit(text: string, spec: Parameters<EditorState['changes']>[0]) {
  const state = EditorState.create({ doc: text, extensions: EditorState.lineSeparator.of('\n') });
  const changes: ChangeSet = state.changes(spec);
  return { patched: applyChanges(text, changes), written: changes.apply(state.doc).toString() };
}

describe('the source editor’s text after an edit', () => {
  it.each<[string, string, Parameters<EditorState['changes']>[0], string]>([
    ['a typed character', 'abc', { from: 1, insert: 'x' }, 'axbc'],
    ['a deletion', 'abc', { from: 0, to: 2 }, 'c'],
    ['several changes at once', 'one two three', [{ from: 0, to: 3, insert: '1' }, { from: 8, to: 13, insert: '3' }], '1 two 3'],
    ['an inserted line break', 'ab', { from: 1, insert: '\n' }, 'a\nb'],
    ['Windows line endings kept', 'a\r\nb\r\n', { from: 4, insert: 'c' }, 'a\r\nbc\r\n'],
    ['a byte-order mark kept', '\ufeff# T', { from: 4, insert: 'itle' }, '\ufeff# Title'],
  ])('%s', (_, text, spec, expected) => {
    const { patched, written } = edit(text, spec);
    expect(patched).toBe(expected);
    expect(patched).toBe(written);
  });
});
