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
  // Every backtick run, and per length where its runs are: each run's partner is found by
  // moving forward through the runs of its length, so the text is looked at once.
  const runs: { start: number; length: number }[] = [];
  const runsOfLength = new Map<number, number[]>();
  for (let index = text.indexOf('`'); index >= 0; index = text.indexOf('`', index)) {
    let end = index;
    while (text[end] === '`') end += 1;
    const ofLength = runsOfLength.get(end - index) ?? [];
    ofLength.push(runs.length);
    runsOfLength.set(end - index, ofLength);
    runs.push({ start: index, length: end - index });
    index = end;
  }
  const passed = new Map<number, number>();
  let result = '';
  let plainStart = 0;
  for (let run = 0; run < runs.length; run += 1) {
    const { start, length } = runs[run]!;
    const ofLength = runsOfLength.get(length)!;
    let next = passed.get(length) ?? 0;
    while (next < ofLength.length && ofLength[next]! <= run) next += 1;
    passed.set(length, next);
    if (next === ofLength.length) continue;
    const close = runs[ofLength[next]!]!;
    result += transform(text.slice(plainStart, start)) + text.slice(start, close.start + length);
    plainStart = close.start + length;
    run = ofLength[next]!;
  }
  return result + transform(text.slice(plainStart));
}

/** The shortest run of `char` longer than every run of it in `text`, at least `minimum` long. */
export function fenceFor(text: string, char: string, minimum: number): string {
  let longest = 0;
  const runs = text.match(new RegExp(`\\${char}+`, 'g')) ?? [];
  for (const run of runs) longest = Math.max(longest, run.length);
  return char.repeat(Math.max(minimum, longest + 1));
}
