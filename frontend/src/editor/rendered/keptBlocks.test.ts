// Saving after a one-word edit changes the edited block of the file and nothing else: the blocks
// the user did not touch keep their text, on real documents nobody here wrote.
/// <reference types="node" />
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { createDialectParser } from '../markdown/parser';
import { markdownToDocument, serializeEditorMarkdown } from '../markdown';
import { editorWith } from './testEditor';

const modules = fileURLToPath(new URL('../../../node_modules/', import.meta.url));
const readModule = (path: string) => readFileSync(modules + path, 'utf8');

type Place = 'first paragraph' | 'deep list item' | 'table cell' | 'heading';

/** Where " mendrel" can be typed in a textblock: after the first space of a plain (unmarked) text. */
function plainSpace(block: PmNode): number | null {
  let at: number | null = null;
  block.forEach((child, offset) => {
    const space = child.isText && child.marks.length === 0 ? child.text!.indexOf(' ') : -1;
    if (at === null && space > 0) at = offset + space;
  });
  return at;
}

/** The place to type in: a textblock found by where it is among the blocks. */
function target(doc: PmNode, place: Place): number {
  const found: number[] = [];
  doc.descendants((node, position, parent) => {
    const at = node.isTextblock ? plainSpace(node) : null;
    if (at === null) return true;
    const kind = parent === doc ? node.type.name : parent?.type.name;
    const wanted = { 'first paragraph': 'paragraph', heading: 'heading', 'deep list item': 'listItem', 'table cell': 'tableCell' }[place];
    if (kind === wanted) found.push(position + 1 + at);
    return true;
  });
  expect(found.length, `a ${place} with plain text`).toBeGreaterThan(0);
  if (place === 'first paragraph') return found[0]!;
  if (place === 'deep list item') return found[Math.floor((found.length * 3) / 4)]!;
  return found[Math.floor(found.length / 2)]!;
}

function typeWord(editor: Editor, place: Place): void {
  editor.view.dispatch(editor.state.tr.insertText(' mendrel', target(editor.state.doc, place)));
}

/** The top-level block (its first line and the line after its last) that holds every changed line, or null. */
function changedBlock(original: string, saved: string): { lines: [number, number]; block: [number, number] | null } {
  const before = original.split('\n');
  const after = saved.split('\n');
  let head = 0;
  while (head < before.length && before[head] === after[head]) head += 1;
  let tail = 0;
  while (tail < before.length - head && tail < after.length - head && before[before.length - 1 - tail] === after[after.length - 1 - tail])
    tail += 1;
  const lines: [number, number] = [head, before.length - tail];
  const blocks = createDialectParser()
    .parse(original, {})
    .filter((token) => token.level === 0 && token.nesting >= 0 && token.map)
    .map((token) => token.map!);
  const block = blocks.find(([from, to]) => from <= lines[0] && lines[1] <= to) ?? null;
  return { lines, block };
}

describe('a one-word edit', () => {
  it.each([
    ['ajv/README.md', 'first paragraph'],
    ['ajv/README.md', 'deep list item'],
    ['debug/README.md', 'table cell'],
    ['commander/Readme.md', 'first paragraph'],
    ['commander/Readme.md', 'heading'],
    ['picomatch/README.md', 'table cell'],
    ['picomatch/README.md', 'deep list item'],
    ['dayjs/CHANGELOG.md', 'deep list item'],
    ['prosemirror-view/CHANGELOG.md', 'heading'],
  ] as [string, Place][])('in %s (%s) changes that block only, and writes the same twice', (path, place) => {
    const original = readModule(path);
    const editor = editorWith(original);
    typeWord(editor, place);
    const saved = serializeEditorMarkdown(editor.state.doc);
    const { lines, block } = changedBlock(original, saved);
    expect(saved).toContain('mendrel');
    expect(block, `changed lines ${lines[0] + 1} to ${lines[1]} lie in one block`).not.toBeNull();
    expect(lines[1] - lines[0]).toBeLessThanOrEqual(block![1] - block![0]);
    // Read back, the saved text is the edited document, and writes as itself.
    const reread = markdownToDocument(saved, 'editor-content-sync', editor.schema);
    expect(serializeEditorMarkdown(reread)).toBe(saved);
  });
});
