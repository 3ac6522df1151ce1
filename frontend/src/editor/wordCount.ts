import type { Text } from '@codemirror/state';
import { countWords } from '../lib/countWords';

// A document shares every chunk an edit did not touch with the version before it, so counts
// kept by chunk make the count after a keystroke cost the chunks on one path from the root
// instead of the whole text.
const wordsByChunk = new WeakMap<Text, number>();

/** The words of a document: what countWords gives for its text with the lines joined by "\n". */
export function documentWords(doc: Text): number {
  const known = wordsByChunk.get(doc);
  if (known !== undefined) return known;
  let words = 0;
  // Chunks hold whole lines and a line break is white space, so the counts of the parts add up.
  if (doc.children) for (const child of doc.children) words += documentWords(child);
  else words = countWords(doc.sliceString(0, doc.length, '\n'));
  wordsByChunk.set(doc, words);
  return words;
}

/**
 * The words of the text an editor took in last, counted over several tasks a chunk at a time,
 * so that the first count after an edit finds the chunks counted; `counted` once they all are.
 */
export class WordsAhead {
  counted = false;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly onCounted: () => void) {}

  /** Counts the words of `doc` in place of the text counted before. */
  count(doc: Text): void {
    this.stop();
    this.counted = false;
    const pending: Text[] = [];
    const gather = (node: Text) => {
      if (node.children) for (const child of node.children) gather(child);
      pending.push(node);
    };
    gather(doc);
    let next = 0;
    const step = () => {
      const started = performance.now();
      while (next < pending.length && performance.now() - started < 8) documentWords(pending[next++]);
      if (next < pending.length) {
        this.timer = setTimeout(step, 0);
        return;
      }
      this.timer = undefined;
      this.counted = true;
      this.onCounted();
    };
    this.timer = setTimeout(step, 0);
  }

  stop(): void {
    clearTimeout(this.timer);
  }
}
