// Where a transaction changed the document, and the top-level blocks there, found from the
// change's positions: the plugins that follow the document look again only at what changed, so a
// keystroke costs the same in a short note and in a document of megabytes.
import type { Node as PmNode } from '@tiptap/pm/model';
import type { Transaction } from '@tiptap/pm/state';

export interface ChangedRange {
  from: number;
  to: number;
}

/**
 * The ranges of `tr`'s final document that its steps replaced or restyled, each carried through
 * the steps after it. A step that maps no positions (marks, attributes) counts by its own range.
 */
export function changedRanges(tr: Transaction): ChangedRange[] {
  const ranges: ChangedRange[] = [];
  const size = tr.doc.content.size;
  tr.mapping.maps.forEach((map, index) => {
    const later = tr.mapping.slice(index + 1);
    const add = (from: number, to: number) => {
      const start = later.map(from, -1);
      ranges.push({ from: Math.max(0, start), to: Math.min(size, Math.max(start, later.map(to, 1))) });
    };
    let mapped = false;
    map.forEach((_oldFrom, _oldTo, from, to) => {
      mapped = true;
      add(from, to);
    });
    if (mapped) return;
    const step = tr.steps[index] as unknown as { from?: unknown; to?: unknown; pos?: unknown };
    if (typeof step.from === 'number' && typeof step.to === 'number') add(step.from, step.to);
    else if (typeof step.pos === 'number') add(step.pos, step.pos + (tr.docs[index]?.nodeAt(step.pos)?.nodeSize ?? 0));
  });
  return ranges;
}

export interface TopLevelBlock {
  node: PmNode;
  index: number;
  start: number;
}

/** The top-level block holding `position` (the one starting there at a boundary, the last at the end). */
function topLevelBlockAt(doc: PmNode, position: number): TopLevelBlock | null {
  if (doc.childCount === 0) return null;
  const $position = doc.resolve(Math.max(0, Math.min(position, doc.content.size)));
  const index = $position.index(0);
  if (index >= doc.childCount) {
    const last = doc.lastChild!;
    return { node: last, index: doc.childCount - 1, start: doc.content.size - last.nodeSize };
  }
  return { node: doc.child(index), index, start: $position.depth > 0 ? $position.before(1) : $position.pos };
}

/** The top-level blocks from the one holding `from` through the one holding `to`. */
export function topLevelBlocksBetween(doc: PmNode, from: number, to: number): TopLevelBlock[] {
  const first = topLevelBlockAt(doc, from);
  if (!first) return [];
  const blocks = [first];
  for (let { index, start, node } = first; index + 1 < doc.childCount && start + node.nodeSize <= to;) {
    start += node.nodeSize;
    index += 1;
    node = doc.child(index);
    blocks.push({ node, index, start });
  }
  return blocks;
}
