// What the scaling check times under WebKitGTK's JavaScript engine: every pass a whole document
// goes through (reading it into the editor's document, Markdown to HTML and to plain text,
// writing it back, the reading and writing transforms, the outline and the export's
// preparation); and for bench/markdown_save_bench.mjs, what a save after a one-word edit costs.
// Built for Debian's `jsc` shell by check.mjs.
import { Transform } from '@tiptap/pm/transform';
import {
  markdownToDocument,
  markdownToHtml,
  markdownToPlainText,
  prepareMarkdownForEditor,
  restoreMarkdownFromEditor,
  serializeEditorMarkdown,
  serializeInWriterForms,
} from '../src/editor/markdown';
import { prepareMarkdownForPandoc } from '../src/export/pandocMarkdown';
import { outlineSections } from '../src/workspace-tree/outline';

declare const print: (text: string) => void;
declare const preciseTime: () => number;
declare const drainMicrotasks: () => void;

/** The fastest of `runs` runs of `work`, in milliseconds. */
function fastest(work: () => void, runs = 3): number {
  let best = Infinity;
  for (let run = 0; run < runs; run += 1) {
    const start = preciseTime();
    work();
    best = Math.min(best, (preciseTime() - start) * 1000);
  }
  return best;
}

// Diagrams are drawn by the page's diagram library, which the shell has not: each fails, and its source is kept.
const noDiagrams = { renderMermaidSvg: () => Promise.reject(new Error('none')), renderSvgToPng: () => Promise.reject(new Error('none')) };

/** The time of each whole-document pass over `text`, in milliseconds. */
export function measure(text: string): void {
  const doc = markdownToDocument(text, 'editor-initial-content');
  const written = serializeInWriterForms(doc);
  // Five runs: on a busy machine the fastest of fewer is often one the engine paused in.
  const times = {
    read: fastest(() => markdownToDocument(text, 'editor-initial-content'), 5),
    html: fastest(() => markdownToHtml(text), 5),
    plain: fastest(() => markdownToPlainText(text), 5),
    transforms: fastest(() => prepareMarkdownForEditor(text), 5),
    write: fastest(() => serializeInWriterForms(doc), 5),
    restore: fastest(() => restoreMarkdownFromEditor(written), 5),
    outline: fastest(() => outlineSections(text, 'document'), 5),
    export: fastest(() => {
      void prepareMarkdownForPandoc(text, noDiagrams);
      drainMicrotasks();
    }, 5),
  };
  print(JSON.stringify({ bytes: text.length, ...times }));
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
