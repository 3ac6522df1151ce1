// A document read from Markdown is written back keeping the text of every top-level block the
// user did not change: a one-word edit changes one block of the file, not the whole file in the
// writer's forms. The editor keeps an unchanged node the same object across edits, so each
// top-level node read is remembered with the span of the original text it came from; writing
// takes that span for every such node still in place (and the text between two of them), and
// writes in its own forms only the blocks that are new or changed.
import type { Node } from '@tiptap/pm/model';
import type { MappedLines } from './mappedLines';
import { dialectParser } from './parser';
import { readMarkdown, type PlaceBlock } from './reader';
import { trimEndOf, trimStartOf } from './textEdges';
import { prepareMarkdownForEditor } from './transforms';

interface SourceBlock {
  node: Node;
  /** The block's text in the original: offsets, and its first line and the line after its last. */
  start: number;
  end: number;
  firstLine: number;
  endLine: number;
}

interface MarkdownSource {
  text: string;
  blocks: SourceBlock[];
  /** Per original line: true when no line of the text read stands for it (a footnote definition, say). */
  dropped: boolean[];
}

const placements = new WeakMap<Node, { source: MarkdownSource; index: number }>();

/** Blank as the reader counts it between blocks. */
const BLANK_LINE = /^[ \t>]*$/;

/**
 * Records where each top-level block read from `prepared` (the reading transforms of `text`)
 * came from in `text`; `finish` keeps the record when the spans follow each other without
 * overlapping, as they do unless a transform folded lines of several blocks together.
 */
export function sourceRecorder(text: string, prepared: MappedLines): { place: PlaceBlock; finish: () => void } {
  const lines = text.split('\n');
  const lineStarts: number[] = [];
  let offset = 0;
  for (const line of lines) {
    lineStarts.push(offset);
    offset += line.length + 1;
  }
  const lineStart = (line: number) => (line < lines.length ? lineStarts[line]! : text.length);
  const blocks: SourceBlock[] = [];
  const place: PlaceBlock = (node, from, to) => {
    const firstLine = prepared.from[from]!;
    const endLine = Math.max(firstLine, prepared.to[to - 1]!);
    const start = lineStart(firstLine);
    const end = endLine > firstLine ? lineStart(endLine - 1) + lines[endLine - 1]!.length : start;
    blocks.push({ node, start, end, firstLine, endLine });
  };
  const finish = () => {
    for (let index = 1; index < blocks.length; index += 1) {
      if (blocks[index]!.start < blocks[index - 1]!.end || blocks[index]!.firstLine < blocks[index - 1]!.endLine) return;
    }
    const dropped = lines.map(() => true);
    prepared.from.forEach((from, index) => {
      for (let line = from; line < prepared.to[index]!; line += 1) dropped[line] = false;
    });
    const source: MarkdownSource = { text, blocks, dropped };
    blocks.forEach((block, index) => placements.set(block.node, { source, index }));
  };
  return { place, finish };
}

/** Per position, the source index kept: the longest run of positions whose indices increase. */
function longestIncreasing(indices: number[]): number[] {
  const tails: number[] = [];
  const previous = indices.map(() => -1);
  indices.forEach((value, position) => {
    if (value < 0) return;
    let low = 0;
    let high = tails.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (indices[tails[middle]!]! < value) low = middle + 1;
      else high = middle;
    }
    previous[position] = low > 0 ? tails[low - 1]! : -1;
    tails[low] = position;
  });
  const kept = indices.map(() => -1);
  for (let position = tails.at(-1) ?? -1; position >= 0; position = previous[position]!) kept[position] = indices[position]!;
  return kept;
}

const withoutEdgeLineBreaks = (text: string) => trimEndOf(trimStartOf(text, '\n'), '\n');

/** Blocks written anew between two kept ones (source indices `after` and `before`; -1 and the block count at the ends). */
interface Region {
  after: number;
  before: number;
  positions: number[];
}

type Step = { kind: 'kept'; position: number; index: number } | { kind: 'region'; region: number };

interface Written {
  text: string;
  /** Each block's place in the text, in document order. */
  spans: { node: Node; start: number; end: number; blank: boolean }[];
  /** Per region, the index in `spans` where its blocks begin. */
  regionSpans: number[];
}

/**
 * The Markdown of a document's top-level `blocks`, keeping the original text of the blocks read
 * from one source and still in place; `write` gives a block's own written form among its
 * neighbours. Null when no block has a source, or when text kept beside text written would not
 * read back as the same blocks: the caller then writes the whole document.
 */
export function writeKeepingSources(blocks: Node[], write: (blocks: Node[], index: number) => string): string | null {
  const source = blocks.map((block) => placements.get(block)?.source).find((found) => found !== undefined);
  if (!source) return null;
  const { text } = source;
  const count = source.blocks.length;
  const kept = longestIncreasing(
    blocks.map((block) => {
      const placement = placements.get(block);
      return placement?.source === source ? placement.index : -1;
    }),
  );
  const written = new Map<number, string>();
  // The text around a block sets it apart: the line breaks a written table carries for that go.
  const writeAt = (position: number) => {
    if (!written.has(position)) written.set(position, withoutEdgeLineBreaks(write(blocks, position)));
    return written.get(position)!;
  };
  const sourceNodes = source.blocks.map((block) => block.node);
  // Between two kept blocks, as many new blocks as source blocks in order: each that writes as its
  // counterpart did is the same block (a node changed in nothing that is written, such as a resolved image).
  let lastKept = -1;
  let lastIndex = -1;
  for (let position = 0; position <= blocks.length; position += 1) {
    const index = position === blocks.length ? count : kept[position]!;
    if (index < 0) continue;
    if (position - lastKept === index - lastIndex) {
      for (let offset = 1; lastKept + offset < position; offset += 1) {
        if (writeAt(lastKept + offset) === withoutEdgeLineBreaks(write(sourceNodes, lastIndex + offset))) {
          kept[lastKept + offset] = lastIndex + offset;
        }
      }
    }
    lastKept = position;
    lastIndex = index;
  }
  // An empty paragraph at the very end (the editor keeps one there) is not written.
  let end = blocks.length;
  while (end > 0 && kept[end - 1]! < 0 && blocks[end - 1]!.type.name === 'paragraph' && blocks[end - 1]!.childCount === 0) end -= 1;

  const regions: Region[] = [];
  const steps: Step[] = [];
  let after = -1;
  let positions: number[] = [];
  for (let position = 0; position <= end; position += 1) {
    const index = position === end ? count : kept[position]!;
    if (index < 0) {
      positions.push(position);
      continue;
    }
    if (positions.length > 0 || index !== after + 1) {
      steps.push({ kind: 'region', region: regions.length });
      regions.push({ after, before: index, positions });
    }
    if (position < end) steps.push({ kind: 'kept', position, index });
    after = index;
    positions = [];
  }

  const startOf = (index: number) => (index >= count ? text.length : source.blocks[index]!.start);
  const endOf = (index: number) => (index < 0 ? 0 : source.blocks[index]!.end);
  const gap = (index: number) => text.slice(endOf(index), startOf(index + 1));

  /** What must stay of a source block written anew: the lines the reader never saw, and its link definitions. */
  const keptOf = (index: number): string[] => {
    const block = source.blocks[index]!;
    const out: string[] = [];
    const lines = text.slice(block.start, block.end).split('\n');
    lines.forEach((line, at) => {
      if (source.dropped[block.firstLine + at] && !BLANK_LINE.test(line)) out.push(line);
    });
    if (lines.some((line) => line.includes(']:'))) out.push(...linkDefinitions(text.slice(block.start, block.end)));
    return out;
  };

  const compose = (blankLineRegions: Set<number>): Written => {
    let out = '';
    const spans: Written['spans'] = [];
    const regionSpans: number[] = [];
    const emit = (position: number, piece: string, blank: boolean) => {
      spans.push({ node: blocks[position]!, start: out.length, end: out.length + piece.length, blank });
      out += piece;
    };
    // After a kept block (or at the start) the text up to the next block is the original's.
    let afterKept = true;
    let previous = -1;
    for (const step of steps) {
      if (step.kind === 'kept') {
        if (afterKept) out += gap(step.index - 1);
        const block = source.blocks[step.index]!;
        const original = text.slice(block.start, block.end);
        emit(step.position, original, original.trim() === '');
        previous = step.index;
        afterKept = true;
        continue;
      }
      afterKept = false;
      const region = regions[step.region]!;
      regionSpans.push(spans.length);
      const removed = region.before - region.after - 1;
      if (!blankLineRegions.has(step.region) && removed === region.positions.length) {
        // One for one: each new block where a source block was, with the text around it kept.
        region.positions.forEach((position, offset) => {
          out += gap(region.after + offset);
          emit(position, writeAt(position), false);
          const stays = keptOf(region.after + offset + 1);
          if (stays.length > 0) out += `\n\n${stays.join('\n')}`;
        });
        out += gap(region.before - 1);
      } else {
        // The new blocks apart by blank lines, and what must stay of the text they replace after them.
        const stays: string[] = [];
        for (let index = region.after; index < region.before; index += 1) {
          if (index > region.after) stays.push(...keptOf(index));
          stays.push(
            ...gap(index)
              .split('\n')
              .filter((line) => !BLANK_LINE.test(line)),
          );
        }
        const lead = region.after < 0 ? '' : '\n\n';
        region.positions.forEach((position, at) => {
          out += at === 0 ? lead : '\n\n';
          emit(position, writeAt(position), false);
        });
        const trail = region.before >= count ? '' : '\n\n';
        if (stays.length > 0) out += `${region.positions.length > 0 ? '\n\n' : lead}${stays.join('\n')}${trail}`;
        else if (region.positions.length > 0) out += trail;
        else if (region.after >= 0 && region.before < count) out += '\n\n';
      }
    }
    if (afterKept) out += gap(previous);
    return { text: out, spans, regionSpans };
  };

  const blankLineRegions = new Set<number>();
  for (let attempt = 0; attempt < 2; attempt += 1) {
    const result = compose(blankLineRegions);
    const failing = regions
      .map((_, region) => region)
      .filter((region) => !readsAsTheSameBlocks(result, region, regions[region]!.positions.length));
    if (failing.length === 0) return result.text;
    if (failing.every((region) => blankLineRegions.has(region))) return null;
    for (const region of failing) blankLineRegions.add(region);
  }
  return null;
}

/**
 * Whether the text around a region (from the nearest kept block before it with any text, to
 * the nearest after it) reads as the blocks it stands for: new text beside kept text can join
 * them (two lists of one marker) or draw one into the other (an indented paragraph after a list).
 */
function readsAsTheSameBlocks(written: Written, region: number, size: number): boolean {
  const { spans, text } = written;
  let first = written.regionSpans[region]! - 1;
  while (first >= 0 && spans[first]!.blank) first -= 1;
  let last = written.regionSpans[region]! + size;
  while (last < spans.length && spans[last]!.blank) last += 1;
  const from = first >= 0 ? spans[first]!.start : 0;
  const to = last < spans.length ? spans[last]!.end : text.length;
  const expected = spans.slice(Math.max(0, first), Math.min(last + 1, spans.length)).map((span) => span.node);
  const read: Node[] = [];
  readMarkdown(prepareMarkdownForEditor(text.slice(from, to))).forEach((node) => read.push(node));
  const names = (nodes: Node[]) =>
    nodes
      .filter((node) => !(node.type.name === 'mendrelHtmlBlock' && String(node.attrs.html).includes('data-mendrel-footnotes')))
      .map((node) => node.type.name)
      .join(' ');
  const readNames = names(read);
  return readNames === names(expected) || (expected.length === 0 && readNames === 'paragraph');
}

/** The link reference definitions a text makes (inside quotes and list items too), as definition lines. */
function linkDefinitions(markdown: string): string[] {
  const env: { references?: Record<string, { href: string; title: string }> } = {};
  dialectParser.parse(markdown, env);
  return Object.entries(env.references ?? {}).map(([label, { href, title }]) => {
    const destination = href === '' || /[\s<>]/.test(href) ? `<${href.replace(/[<>]/g, '\\$&')}>` : href;
    return `[${label}]: ${destination}${title ? ` "${title.replace(/[\\"]/g, '\\$&')}"` : ''}`;
  });
}
