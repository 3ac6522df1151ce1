import type { ChangeSet } from '@codemirror/state';

// Short neighbours are merged, so typing in one place keeps the number of pieces flat.
const SHORT_PIECE = 1024;
// Past this many pieces the text is written out once, into one piece.
const MAX_PIECES = 64;

/**
 * The text a source editor reports to its owner after each edit. Writing the whole document
 * out on every keystroke costs a copy of it (milliseconds at 5 MB, and as much garbage); the
 * text is kept instead as pieces of earlier texts, which the web view slices without copying,
 * and each new text joins them with "+", which it keeps as a list of parts until the
 * characters are read. An edit then costs its own size and the number of pieces.
 */
export class SplicedText {
  private pieces: string[];
  private current: string;

  constructor(text: string) {
    this.pieces = [text];
    this.current = text;
  }

  get text(): string {
    return this.current;
  }

  /** The text after `changes`, which are relative to the current text. */
  apply(changes: ChangeSet): string {
    const old = this.pieces;
    const next: string[] = [];
    const push = (piece: string) => {
      if (piece === '') return;
      const last = next.length - 1;
      if (last >= 0 && next[last].length < SHORT_PIECE && piece.length < SHORT_PIECE) next[last] += piece;
      else next.push(piece);
    };
    // The old piece at `index` starts at `start`; changes come in ascending order, so one pass.
    let index = 0;
    let start = 0;
    const copy = (from: number, to: number) => {
      while (from < to) {
        while (start + old[index].length <= from) start += old[index++].length;
        const piece = old[index];
        const end = Math.min(to, start + piece.length);
        push(from === start && end === start + piece.length ? piece : piece.slice(from - start, end - start));
        from = end;
      }
    };
    let position = 0;
    changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
      copy(position, fromA);
      push(inserted.toString());
      position = toA;
    });
    copy(position, changes.length);
    this.pieces = next.length > MAX_PIECES ? [next.join('')] : next;
    this.current = this.pieces.reduce((text, piece) => text + piece, '');
    return this.current;
  }
}
