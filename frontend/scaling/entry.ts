// What the scaling check times under WebKitGTK's JavaScript engine: reading Markdown into the
// editor's document, and Markdown to HTML; and for bench/markdown_save_bench.mjs, what a save
// after a one-word edit costs. Built for Debian's `jsc` shell by check.mjs.
import { Transform } from '@tiptap/pm/transform';
import { markdownToDocument, markdownToHtml, serializeEditorMarkdown, serializeInWriterForms } from '../src/editor/markdown';

declare const print: (text: string) => void;
declare const preciseTime: () => number;

/** The fastest of three runs of `work`, in milliseconds. */
function fastest(work: () => void): number {
  let best = Infinity;
  for (let run = 0; run < 3; run += 1) {
    const start = preciseTime();
    work();
    best = Math.min(best, (preciseTime() - start) * 1000);
  }
  return best;
}

export function measure(text: string): void {
  const read = fastest(() => markdownToDocument(text, 'editor-initial-content'));
  const html = fastest(() => markdownToHtml(text));
  print(JSON.stringify({ bytes: text.length, read, html }));
}

/**
 * A word typed in the middle of the document read from `text`, then the save's writing timed: as
 * the editor saves (the blocks nobody changed keep their text) and in the writer's forms whole.
 */
export function measureSave(text: string): void {
  const read = fastest(() => markdownToDocument(text, 'editor-initial-content'));
  const doc = markdownToDocument(text, 'editor-initial-content');
  let at = -1;
  doc.descendants((node, position) => {
    if (at < 0 && position > doc.content.size / 2 && node.isText) at = position + 1;
    return at < 0;
  });
  const edited = new Transform(doc).insert(at, doc.type.schema.text('word')).doc;
  let saved = '';
  const save = fastest(() => (saved = serializeEditorMarkdown(edited)));
  let whole = '';
  const writerForms = fastest(() => (whole = serializeInWriterForms(edited)));
  const changedLines = (written: string) => {
    const lines = text.split('\n');
    return written.split('\n').filter((line, index) => line !== lines[index]).length;
  };
  print(
    JSON.stringify({
      bytes: text.length,
      read,
      save,
      writerForms,
      savedChangedLines: changedLines(saved),
      writerFormsChangedLines: changedLines(whole),
    }),
  );
}
