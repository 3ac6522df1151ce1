// @vitest-environment jsdom
// AI marks in a real editor: an inserted answer read from its range, typing inside it, and the
// ranges the marked document gives back.
import { afterEach, describe, expect, it } from 'vitest';
import { Editor, type Content } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { serializeEditorMarkdown } from '../markdown';
import { provenanceHash, type ProvenanceRange } from '../../agent/provenanceRanges';
import { aiProvenanceRanges, buildProvenanceDocument, provenanceDocument } from './aiProvenance';
import { renderedEditorExtensions } from './extensions';
import { buildProvenanceSnapshot } from '../../agent/provenanceSnapshot';

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

const answer = 'Answer with **bold** text.';
const markdown = `intro\n\n${answer}\n\noutro`;
const answerRange = (extra: Partial<ProvenanceRange> = {}): ProvenanceRange => ({
  start: 7,
  end: 7 + answer.length,
  rawMarkdown: answer,
  rawMarkdownHash: provenanceHash(answer),
  id: 'range-ai-1',
  provenanceId: 'ai-1',
  sourceMessageId: 'message-1',
  createdAt: 42,
  ...extra,
});

function editorWithRanges(ranges: ProvenanceRange[]): Editor {
  editor = new Editor({
    element: document.createElement('div'),
    extensions: renderedEditorExtensions(() => ({ filePath: '/notes/a.md' })),
    onBeforeCreate: ({ editor: created }) => {
      created.options.content = buildProvenanceDocument(created.schema, markdown, ranges, null) as unknown as Content;
    },
  });
  return editor;
}

/** Types as the keyboard does: through the editor's text-input handlers, else as a plain insertion. */
function type(current: Editor, at: number, text: string) {
  const { view } = current;
  const handled = view.someProp('handleTextInput', (handler) => handler(view, at, at, text, () => view.state.tr.insertText(text, at, at)));
  if (!handled) view.dispatch(view.state.tr.insertText(text, at, at));
}

function textRuns(doc: PmNode): Array<[string, string[]]> {
  const runs: Array<[string, string[]]> = [];
  doc.descendants((node) => {
    if (node.isText) runs.push([node.text!, node.marks.map((mark) => mark.type.name)]);
  });
  return runs;
}

function positionOf(doc: PmNode, text: string): number {
  let found = -1;
  doc.descendants((node, position) => {
    if (found < 0 && node.isText && node.text!.includes(text)) found = position + node.text!.indexOf(text);
  });
  return found;
}

describe('AI provenance in the editor', () => {
  it('reads an answer as an AI block of generated text that writes back to the same Markdown', () => {
    const current = editorWithRanges([answerRange()]);
    const block = current.state.doc.child(1);
    expect(block.type.name).toBe('mendrelAiGeneratedBlock');
    expect(block.attrs).toMatchObject({ createdAt: 42, provenanceId: 'ai-1', sourceMessageId: 'message-1' });
    expect(textRuns(current.state.doc)).toEqual([
      ['intro', []],
      ['Answer with ', ['mendrelAiGenerated']],
      ['bold', ['bold', 'mendrelAiGenerated']],
      [' text.', ['mendrelAiGenerated']],
      ['outro', []],
    ]);
    expect(serializeEditorMarkdown(current.state.doc)).toBe(markdown);
    expect(aiProvenanceRanges(current.state.doc, markdown)).toEqual([answerRange()]);
    expect(current.view.dom.querySelector('section.mendrel-ai-generated-block span.mendrel-ai-generated-text')).not.toBeNull();
  });

  it('marks text typed inside the answer as edited, and text typed after the block not at all', () => {
    const current = editorWithRanges([answerRange()]);
    type(current, positionOf(current.state.doc, 'with'), 'X');
    type(current, positionOf(current.state.doc, 'outro'), 'Y');
    const runs = textRuns(current.state.doc);
    expect(runs).toContainEqual(['X', ['mendrelAiEdited']]);
    expect(runs.at(-1)).toEqual(['Youtro', []]);

    const written = serializeEditorMarkdown(current.state.doc);
    expect(written).toBe('intro\n\nAnswer Xwith **bold** text.\n\nYoutro');
    const [range] = aiProvenanceRanges(current.state.doc, written);
    expect(range).toMatchObject({ start: 7, rawMarkdown: 'Answer Xwith **bold** text.', editedRanges: [{ from: 7, to: 8 }] });
  });

  it('restores edited spans from the ranges, or carries them over from a reference document', () => {
    const edited = 'Answer Xwith **bold** text.';
    const text = `intro\n\n${edited}\n\noutro`;
    const range = { ...answerRange(), end: 7 + edited.length, rawMarkdown: edited, rawMarkdownHash: provenanceHash(edited) };
    const current = editorWithRanges([]);
    const withSpans = buildProvenanceDocument(current.schema, text, [{ ...range, editedRanges: [{ from: 7, to: 8 }] }], null)!;
    expect(textRuns(withSpans)).toContainEqual(['X', ['mendrelAiEdited']]);

    // The same answer without spans of its own takes them from the document it was saved with.
    const carried = buildProvenanceDocument(current.schema, `${text}\n\nmore`, [range], withSpans.toJSON())!;
    expect(textRuns(carried)).toContainEqual(['X', ['mendrelAiEdited']]);
    expect(aiProvenanceRanges(carried, `${text}\n\nmore`)[0]!.editedRanges).toEqual([{ from: 7, to: 8 }]);
  });

  it('keeps footnote references linked when the answer stands between them and their definitions', () => {
    // A reference before the answer and one inside it, both defined after it.
    const withNotes = `A claim.[^a]\n\nAnswer citing[^b].\n\nMore[^a].\n\n[^a]: First note.\n[^b]: Second note.`;
    const rawMarkdown = 'Answer citing[^b].';
    const start = withNotes.indexOf(rawMarkdown);
    const range = { ...answerRange(), start, end: start + rawMarkdown.length, rawMarkdown, rawMarkdownHash: provenanceHash(rawMarkdown) };
    const current = editorWithRanges([]);
    const doc = buildProvenanceDocument(current.schema, withNotes, [range], null)!;
    const links: string[] = [];
    doc.descendants((node) => {
      const link = node.marks.find((mark) => mark.type.name === 'link');
      if (node.isText && link) links.push(`${node.text} ${link.attrs.href}`);
    });
    expect(links).toEqual(['1 #mendrel-fn-a', '2 #mendrel-fn-b', '1 #mendrel-fn-a']);
    expect(doc.textContent).not.toContain('[^');
    expect(serializeEditorMarkdown(doc)).toContain('A claim.[^a]\n\nAnswer citing[^b].\n\nMore[^a].');
  });

  it('loads a tab state only for the text it was made for', () => {
    const current = editorWithRanges([]);
    const state = buildProvenanceSnapshot(markdown, [answerRange()], null, null);
    expect(provenanceDocument(current.schema, markdown, state)?.child(1).type.name).toBe('mendrelAiGeneratedBlock');
    expect(provenanceDocument(current.schema, `${markdown}!`, state)).toBeNull();
  });

  it('skips ranges that overlap or do not fit, reading their text as plain Markdown', () => {
    const current = editorWithRanges([]);
    const doc = buildProvenanceDocument(
      current.schema,
      markdown,
      [answerRange(), answerRange({ id: 'second' }), { ...answerRange(), start: 0 }],
      null,
    )!;
    expect(doc.childCount).toBe(3);
    expect(serializeEditorMarkdown(doc)).toBe(markdown);
  });
});
