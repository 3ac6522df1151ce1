// What the scaling check times under WebKitGTK's JavaScript engine: reading Markdown into the
// editor's document, and Markdown to HTML. Built for Debian's `jsc` shell by check.mjs.
import { markdownToDocument, markdownToHtml } from '../src/editor/markdown';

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
