// Fenced regions and code spans, which several transforms leave untouched.
import { concatLines, mappedLines, mappedText, sliceLines, type MappedLines } from './mappedLines';

const FENCE_LINE = /^ {0,3}(`{3,}|~{3,})/;

/**
 * Applies `transform` to each run of lines outside fenced code; fence lines and the
 * lines between them stay as they are. An unclosed fence runs to the end of the text.
 */
export function mapOutsideFences(text: string, transform: (run: string) => string): string {
  return mappedText(mapLinesOutsideFences(mappedLines(text), (run) => mappedLines(transform(mappedText(run)))));
}

/** `mapOutsideFences` over lines that keep their origins. */
export function mapLinesOutsideFences(text: MappedLines, transform: (run: MappedLines) => MappedLines): MappedLines {
  const out: MappedLines[] = [];
  let runStart = 0;
  let openFence: string | null = null;
  const flush = (end: number) => {
    if (end > runStart) out.push(transform(sliceLines(text, runStart, end)));
  };
  text.lines.forEach((line, index) => {
    const fence = FENCE_LINE.exec(line);
    if (openFence === null) {
      if (!fence) return;
      flush(index);
      openFence = fence[1]![0]!;
    } else if (fence && fence[1]![0] === openFence) openFence = null;
    out.push(sliceLines(text, index, index + 1));
    runStart = index + 1;
  });
  flush(text.lines.length);
  return concatLines(out);
}

/** Applies `transform` to the text outside inline code spans (a backtick run to the next identical run). */
export function mapOutsideCodeSpans(text: string, transform: (part: string) => string): string {
  let result = '';
  let index = 0;
  let plainStart = 0;
  while (index < text.length) {
    if (text[index] !== '`') {
      index += 1;
      continue;
    }
    let runEnd = index;
    while (text[runEnd] === '`') runEnd += 1;
    const run = text.slice(index, runEnd);
    const close = findBacktickRun(text, runEnd, run.length);
    if (close < 0) {
      index = runEnd;
      continue;
    }
    result += transform(text.slice(plainStart, index)) + text.slice(index, close + run.length);
    index = close + run.length;
    plainStart = index;
  }
  return result + transform(text.slice(plainStart));
}

function findBacktickRun(text: string, from: number, length: number): number {
  let index = from;
  while (index < text.length) {
    if (text[index] !== '`') {
      index += 1;
      continue;
    }
    let end = index;
    while (text[end] === '`') end += 1;
    if (end - index === length) return index;
    index = end;
  }
  return -1;
}

/** The shortest run of `char` longer than every run of it in `text`, at least `minimum` long. */
export function fenceFor(text: string, char: string, minimum: number): string {
  let longest = 0;
  const runs = text.match(new RegExp(`\\${char}+`, 'g')) ?? [];
  for (const run of runs) longest = Math.max(longest, run.length);
  return char.repeat(Math.max(minimum, longest + 1));
}
