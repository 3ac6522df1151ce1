// The lines of a transformed text, each with the lines of the original text it stands for, so
// that a block read from the transformed text can be found again in the original.

export interface MappedLines {
  lines: string[];
  /** Per line, the first original line it stands for. */
  from: number[];
  /** Per line, the original line after the last one it stands for (`from` when it stands for none). */
  to: number[];
}

/** A text's own lines, each standing for itself. */
export function mappedLines(text: string): MappedLines {
  const lines = text.split('\n');
  return { lines, from: lines.map((_, index) => index), to: lines.map((_, index) => index + 1) };
}

export const mappedText = (mapped: MappedLines): string => mapped.lines.join('\n');

/** Output lines built in order from kept and replaced input lines. */
export class LineBuilder {
  private readonly out: MappedLines = { lines: [], from: [], to: [] };

  /** Input line `index`, optionally with a changed text. */
  keep(input: MappedLines, index: number, line = input.lines[index]!): void {
    this.add(line, input.from[index]!, input.to[index]!);
  }

  /** Input lines `start` to `end` (excluded), kept as they are. */
  keepRange(input: MappedLines, start: number, end: number): void {
    for (let index = start; index < end; index += 1) this.keep(input, index);
  }

  /** Text (of any number of lines) standing for the original lines `from` to `to`. */
  add(text: string, from: number, to: number): void {
    for (const line of text.split('\n')) {
      this.out.lines.push(line);
      this.out.from.push(from);
      this.out.to.push(to);
    }
  }

  /** `text` standing for what input lines `start` to `end` (excluded) stood for. */
  replace(input: MappedLines, start: number, end: number, text: string): void {
    this.add(text, input.from[start]!, input.to[end - 1]!);
  }

  result(): MappedLines {
    return this.out;
  }
}

export function sliceLines(input: MappedLines, start: number, end: number): MappedLines {
  return { lines: input.lines.slice(start, end), from: input.from.slice(start, end), to: input.to.slice(start, end) };
}

export function concatLines(parts: MappedLines[]): MappedLines {
  return {
    lines: parts.flatMap((part) => part.lines),
    from: parts.flatMap((part) => part.from),
    to: parts.flatMap((part) => part.to),
  };
}

/**
 * The joined lines with each of the pieces `find` finds in them (in order, apart) replaced: lines
 * no piece touches keep their origins, and the lines a replacement gives stand for all the lines it took.
 */
export function replaceInLines(
  input: MappedLines,
  find: (text: string) => { start: number; end: number; text: string }[],
  replace: (match: string) => string,
): MappedLines {
  const text = mappedText(input);
  const lineStarts: number[] = [];
  let offset = 0;
  for (const line of input.lines) {
    lineStarts.push(offset);
    offset += line.length + 1;
  }
  const lineAt = (at: number): number => {
    let low = 0;
    let high = lineStarts.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (lineStarts[middle]! <= at) low = middle;
      else high = middle - 1;
    }
    return low;
  };
  const out = new LineBuilder();
  let next = 0;
  const matches = find(text);
  for (let index = 0; index < matches.length;) {
    // Matches on touching lines are replaced together.
    const first = lineAt(matches[index]!.start);
    let last = first;
    const pieces: { start: number; end: number; text: string }[] = [];
    for (; index < matches.length && lineAt(matches[index]!.start) <= last; index += 1) {
      const match = matches[index]!;
      pieces.push({ start: match.start, end: match.end, text: replace(match.text) });
      last = Math.max(last, lineAt(Math.max(match.start, match.end - 1)));
    }
    out.keepRange(input, next, first);
    const groupStart = lineStarts[first]!;
    let replaced = '';
    let at = groupStart;
    for (const piece of pieces) {
      replaced += text.slice(at, piece.start) + piece.text;
      at = piece.end;
    }
    replaced += text.slice(at, lineStarts[last]! + input.lines[last]!.length);
    out.replace(input, first, last + 1, replaced);
    next = last + 1;
  }
  out.keepRange(input, next, input.lines.length);
  return out.result();
}

/** A change of the joined text that keeps its line count keeps each line's origin; else the lines stand for them all. */
export function changeWithinLines(input: MappedLines, change: (text: string) => string): MappedLines {
  const lines = change(mappedText(input)).split('\n');
  if (lines.length === input.lines.length) return { lines, from: input.from, to: input.to };
  const out = new LineBuilder();
  out.replace(input, 0, input.lines.length, lines.join('\n'));
  return out.result();
}
