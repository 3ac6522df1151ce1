// A long document keeps the page bounded: its top-level blocks far from the view are drawn as
// empty stand-ins of about their height, and only the blocks near the view or the selection are
// drawn by the editor itself. Everything else (the document, selection, undo, saving) is the one
// editor's. Which blocks are near is found from the scroll position once a frame, by a binary
// search over the editor's children, so neither opening nor a keystroke does work per block. The
// marks of the drawn blocks stay in the plugin: the view is given marks only on the blocks a
// transaction began or stopped drawing, for that one update, since marks at the top level make
// the view look at each of them for every block on every update.
import { Extension } from '@tiptap/core';
import { DOMSerializer, type Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView, type NodeView, type NodeViewConstructor } from '@tiptap/pm/view';

/** Documents with more top-level blocks than this draw the blocks away from the view as stand-ins. */
export const BOUNDED_BLOCKS = 400;
/** Blocks on either side of the selection's block that are always drawn, so the caret can move into them. */
const SELECTION_REACH = 3;
/** How far beyond the scroll area's edges blocks are drawn, in its heights. */
const DRAW_MARGIN = 1.5;
/** How far beyond them drawn blocks stay drawn, so scrolling back and forth does not redraw them. */
const KEEP_MARGIN = 3;

/**
 * Stand-ins after the first of a run lie folded, `FOLDED_HEIGHT` high by one shared style, and the
 * first takes the rest of the run's height. Not without height: with the stand-ins not laid out,
 * or laid out empty, every key in a long document took this web view several times as long.
 */
const FOLDED = 'mendrel-bounded-folded';
const FOLDED_HEIGHT = 1;

const LIVE = 'mendrelBoundedLive';
const REDRAW = 'mendrelBoundedRedraw';

interface BoundedState {
  /** Marks of the top-level blocks the editor draws; the others are stand-ins. */
  live: DecorationSet;
  /** Marks of the blocks the last transaction began or stopped drawing: all the view is given. */
  redraw: DecorationSet;
}

const boundedKey = new PluginKey<BoundedState>('mendrelBoundedPage');

/** Blocks come near the view (drawn) or went far from it (drawn as stand-ins again), by their starts. */
interface LiveRequest {
  draw: number[];
  release: number[];
}

/** Starts of the top-level blocks within reach of the one holding `position`, found without walking the document. */
function blocksAround(doc: PmNode, position: number): number[] {
  const $position = doc.resolve(Math.min(position, doc.content.size));
  const index = $position.index(0);
  let start = $position.depth > 0 ? $position.before(1) : $position.pos;
  const first = Math.max(0, index - SELECTION_REACH);
  const last = Math.min(doc.childCount - 1, index + SELECTION_REACH);
  if ($position.depth === 0 && index >= doc.childCount) return [];
  for (let at = index; at > first; at -= 1) start -= doc.child(at - 1).nodeSize;
  const starts: number[] = [];
  for (let at = first; at <= last; at += 1) {
    starts.push(start);
    start += doc.child(at).nodeSize;
  }
  return starts;
}

/** The blocks around both ends of the selection. */
const selectionBlocks = (state: EditorState) => [
  ...blocksAround(state.doc, state.selection.from),
  ...blocksAround(state.doc, state.selection.to),
];

/** The live mark of the top-level block starting at `start`, if it has one. */
const liveMarkAt = (set: DecorationSet, start: number) =>
  set.find(start, start + 1, (spec) => spec[LIVE] === true).find((found) => found.from === start);

/** The live marks with marks added to the top-level blocks starting at `starts` that had none; `changed` gets their starts. */
function withLive(set: DecorationSet, doc: PmNode, starts: number[], changed: Set<number>): DecorationSet {
  const added: Decoration[] = [];
  for (const start of starts) {
    const node = doc.nodeAt(start);
    if (!node || liveMarkAt(set, start) || changed.has(start)) continue;
    added.push(Decoration.node(start, start + node.nodeSize, {}, { [LIVE]: true }));
    changed.add(start);
  }
  return added.length === 0 ? set : set.add(doc, added);
}

/** The live marks without those of the blocks starting at `starts`, but for those the selection needs; `changed` gets their starts. */
function withoutLive(set: DecorationSet, starts: number[], kept: number[], changed: Set<number>): DecorationSet {
  const keep = new Set(kept);
  const dropped = starts.filter((start) => !keep.has(start)).flatMap((start) => liveMarkAt(set, start) ?? []);
  for (const mark of dropped) changed.add(mark.from);
  return dropped.length === 0 ? set : set.remove(dropped);
}

/**
 * The state after `tr`: the live marks mapped, and grown to the blocks around the selection and
 * those asked for; the blocks whose drawing changed are marked for the view to draw again.
 */
function nextBounded(previous: BoundedState, tr: Transaction, state: EditorState): BoundedState {
  if (state.doc.childCount <= BOUNDED_BLOCKS) return EMPTY_STATE;
  const changed = new Set<number>();
  let live = tr.docChanged ? previous.live.map(tr.mapping, state.doc) : previous.live;
  const request = tr.getMeta(boundedKey) as LiveRequest | undefined;
  if (request) live = withoutLive(withLive(live, state.doc, request.draw, changed), request.release, selectionBlocks(state), changed);
  if (tr.docChanged || tr.selectionSet) live = withLive(live, state.doc, selectionBlocks(state), changed);
  const redraw = [...changed].flatMap((start) => {
    const node = state.doc.nodeAt(start);
    return node ? [Decoration.node(start, start + node.nodeSize, {}, { [REDRAW]: true })] : [];
  });
  return { live, redraw: redraw.length === 0 ? DecorationSet.empty : DecorationSet.create(state.doc, redraw) };
}

const EMPTY_STATE: BoundedState = { live: DecorationSet.empty, redraw: DecorationSet.empty };

/** Whether the view's marks for a block say to draw it again. */
const isRedrawn = (decorations: readonly Decoration[]) =>
  decorations.some((decoration) => (decoration.spec as Record<string, unknown>)[REDRAW] === true);

/** Whether the editor draws the top-level block at `getPos` (rather than a stand-in). */
function isLive(view: EditorView, getPos: () => number | undefined): boolean {
  const position = getPos();
  const state = boundedKey.getState(view.state);
  return typeof position === 'number' && state !== undefined && liveMarkAt(state.live, position) !== undefined;
}

/** Heights in pixels of one line of text and of the space around a block, for blocks never drawn. */
const LINE_HEIGHT = 27;
const BLOCK_SPACING = 16;
const LINE_LENGTH = 90;

/**
 * About the height a block is drawn at, from its lines of text, when it was never drawn: a line
 * per text block and per line break in its text, wrapped at `LINE_LENGTH`, a leaf counting as a
 * character. Counted without copying the text: a long document has tens of thousands of blocks.
 */
function estimatedHeight(node: PmNode): number {
  if (node.isLeaf) return LINE_HEIGHT + BLOCK_SPACING;
  let lines = 0;
  let length = 0;
  let started = false;
  const endLine = () => {
    lines += Math.max(1, Math.ceil(length / LINE_LENGTH));
    length = 0;
  };
  node.descendants((child) => {
    if (child.isText) {
      const text = child.text!;
      let at = 0;
      for (let end = text.indexOf('\n'); end >= 0; end = text.indexOf('\n', at)) {
        length += end - at;
        endLine();
        at = end + 1;
      }
      length += text.length - at;
      return true;
    }
    if (child.isBlock && (child.isTextblock || child.isLeaf)) {
      if (started) endLine();
      started = true;
    }
    if (child.isLeaf) length += 1;
    return true;
  });
  endLine();
  return lines * LINE_HEIGHT + BLOCK_SPACING;
}

/**
 * Starts of the first blocks, down to where a view at the top of the document draws, by their
 * estimated heights: drawn with the document, the first frame has nothing left to draw and
 * lays the page out once.
 */
function openingBlocks(doc: PmNode): number[] {
  const reach = (1 + DRAW_MARGIN) * (typeof window === 'undefined' ? 0 : window.innerHeight);
  const starts: number[] = [];
  let height = 0;
  let start = 0;
  for (let index = 0; index < doc.childCount && height < reach; index += 1) {
    const node = doc.child(index);
    starts.push(start);
    height += estimatedHeight(node);
    start += node.nodeSize;
  }
  return starts;
}

/** The empty stand-in of a block away from the view, as high as it was drawn or is estimated to be. */
class StandIn implements NodeView {
  dom: HTMLElement;

  constructor(
    private readonly node: PmNode,
    private readonly watcher: Watcher,
    getPos: () => number | undefined,
  ) {
    this.dom = document.createElement('div');
    // Made folded: the runs' first stand-ins are few, and unfolding them touches only them.
    this.dom.className = `mendrel-bounded-stand-in ${FOLDED}`;
    this.dom.contentEditable = 'false';
    this.height = this.measure();
    watcher.watch(this.dom, getPos, () => this.height);
  }

  /** As high as the block was drawn, or is estimated to be. */
  height: number;

  private measure() {
    return drawnHeights.get(this.node) ?? estimatedHeight(this.node);
  }

  // A changed block is made anew, as a stand-in or drawn: whether it is drawn is known for sure
  // only where it is made.
  update = (node: PmNode, decorations: readonly Decoration[]): boolean => node === this.node && !isRedrawn(decorations);

  ignoreMutation = () => true;

  stopEvent = () => false;

  destroy() {
    this.watcher.unwatch(this.dom);
  }
}

/** The heights blocks were drawn at when they went far from the view. */
const drawnHeights = new WeakMap<PmNode, number>();

/**
 * A block of a long document drawn by the editor: its own view, or the schema's drawing, which
 * gives way to a stand-in once its live mark is gone.
 */
function drawnBlock(
  node: PmNode,
  inner: NodeView | null,
  editorView: EditorView,
  watcher: Watcher,
  getPos: () => number | undefined,
): NodeView {
  const view: NodeView = inner ?? schemaDrawing(node);
  const wrapped: NodeView = {
    dom: view.dom,
    contentDOM: view.contentDOM,
    update: (next, decorations, innerDecorations) => {
      // A changed block stays drawn only while it is live where it now stands.
      if (isRedrawn(decorations) || (next !== node && !isLive(editorView, getPos))) return false;
      const kept = view.update
        ? view.update(next, decorations, innerDecorations)
        : (view.contentDOM !== undefined || next.isLeaf) && next.sameMarkup(node);
      if (kept) node = next;
      return kept;
    },
    destroy: () => {
      watcher.unwatch(view.dom);
      view.destroy?.();
    },
  };
  for (const key of ['selectNode', 'deselectNode', 'setSelection', 'stopEvent', 'ignoreMutation'] as const) {
    const method = view[key];
    if (method) Object.assign(wrapped, { [key]: method.bind(view) });
  }
  watcher.watch(view.dom, getPos, null);
  return wrapped;
}

/** The block drawn from the schema, as the editor draws a block without a view of its own. */
function schemaDrawing(node: PmNode): NodeView {
  const { dom, contentDOM } = DOMSerializer.renderSpec(document, node.type.spec.toDOM!(node));
  return { dom, contentDOM: contentDOM ?? undefined };
}

/** The index of the first of `children` (laid out top to bottom) whose bottom edge is below `top`. */
function firstBelow(children: ArrayLike<Element>, top: number): number {
  let low = 0;
  let high = children.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (children[middle].getBoundingClientRect().bottom < top) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** A stand-in's place in its run: the run's first stand-in, which carries the run's height, and its offset from the run's top. */
interface Fold {
  head: HTMLElement;
  offset: number;
}

/**
 * Watches the top-level blocks of one editor: stand-ins that come near the view are drawn, drawn
 * blocks that go far are not. Each run of stand-ins is laid out as its first, as high as the run.
 */
class Watcher {
  private readonly watched = new Map<Element, { getPos: () => number | undefined; height: (() => number) | null }>();
  private readonly drawn = new Set<Element>();
  private view: EditorView | null = null;
  private root: Element | null = null;
  private frame = 0;
  private resizes: ResizeObserver | null = null;
  /** Whether the runs are to be found again: a block was drawn, went far or changed height. */
  private stale = false;
  /** The children laid out, in order; per run's first stand-in, the run's stand-ins; per folded one, its place. */
  private shown: HTMLElement[] = [];
  private readonly runs = new Map<Element, HTMLElement[]>();
  private readonly folds = new Map<Element, Fold>();
  private readonly heights = new WeakMap<HTMLElement, number | null>();
  /** The stand-ins laid out: the first of each run. */
  private readonly unfolded = new Set<Element>();

  /** Watches a top-level block: a stand-in with its height, or a drawn block (`height` null). */
  watch(element: Element, getPos: () => number | undefined, height: (() => number) | null) {
    this.watched.set(element, { getPos, height });
    if (!height) this.drawn.add(element);
    this.stale = true;
    this.schedule();
  }

  unwatch(element: Element) {
    this.watched.delete(element);
    this.unfolded.delete(element);
    this.drawn.delete(element);
    this.stale = true;
  }

  /** Starts watching once the editor sits in its scroll area. */
  start(view: EditorView) {
    this.view = view;
    this.root = view.dom.closest('.editor-pane-scroll, .editor-scroll-area');
    this.root?.addEventListener('scroll', this.schedule, { passive: true });
    if (this.root && typeof ResizeObserver !== 'undefined') {
      this.resizes = new ResizeObserver(this.schedule);
      this.resizes.observe(this.root);
    }
    this.fold();
    this.schedule();
  }

  stop() {
    this.root?.removeEventListener('scroll', this.schedule);
    this.resizes?.disconnect();
    if (this.frame !== 0) cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.resizes = null;
    this.root = null;
    this.view = null;
  }

  /**
   * Lays out each run of stand-ins as its first, as high as the run, and folds the others away;
   * touches only what changed, after the editor changed its blocks.
   */
  fold() {
    if (!this.stale || !this.view) return;
    this.stale = false;
    this.shown = [];
    this.runs.clear();
    this.folds.clear();
    let run: HTMLElement[] | null = null;
    let runHeight = 0;
    const closeRun = () => {
      if (run) this.setHeight(run[0]!, runHeight - FOLDED_HEIGHT * (run.length - 1));
      run = null;
    };
    for (const child of Array.from(this.view.dom.children) as HTMLElement[]) {
      const height = this.watched.get(child)?.height;
      if (!height) {
        closeRun();
        this.shown.push(child);
        continue;
      }
      if (run) {
        this.folds.set(child, { head: run[0]!, offset: runHeight });
        if (this.unfolded.delete(child)) {
          child.classList.add(FOLDED);
          this.setHeight(child, null);
        }
        run.push(child);
      } else {
        run = [child];
        runHeight = 0;
        this.runs.set(child, run);
        this.shown.push(child);
        if (!this.unfolded.has(child)) {
          this.unfolded.add(child);
          child.classList.remove(FOLDED);
        }
      }
      runHeight += height();
    }
    closeRun();
  }

  /** Sets the height of a run's first stand-in; none (the folded one's) for the others. */
  private setHeight(element: HTMLElement, height: number | null) {
    if (this.heights.get(element) === height) return;
    this.heights.set(element, height);
    element.style.height = height === null ? '' : `${height}px`;
  }

  /** The top of a child of the editor on the screen, folded or not. */
  private topOf(child: Element): number {
    const fold = this.folds.get(child);
    return fold ? fold.head.getBoundingClientRect().top + fold.offset : child.getBoundingClientRect().top;
  }

  /** The first child of the editor whose bottom edge is below `top`, folded or not. */
  private firstChildBelow(top: number): Element | undefined {
    const element = this.shown[firstBelow(this.shown, top)];
    const run = element && this.runs.get(element);
    if (!element || !run) return element;
    let bottom = element.getBoundingClientRect().top;
    for (const member of run) {
      bottom += this.watched.get(member)?.height?.() ?? 0;
      if (bottom >= top) return member;
    }
    return run.at(-1);
  }

  /** One look at the blocks near the view on the next frame, however many asked for it. */
  private readonly schedule = () => {
    if (this.frame !== 0 || !this.root || typeof requestAnimationFrame === 'undefined') return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.look();
    });
  };

  private look() {
    const view = this.view;
    const root = this.root;
    if (!view || !root || view.state.doc.childCount <= BOUNDED_BLOCKS) return;
    this.fold();
    const area = root.getBoundingClientRect();
    const drawTop = area.top - DRAW_MARGIN * area.height;
    const drawBottom = area.bottom + DRAW_MARGIN * area.height;
    const request: LiveRequest = { draw: [], release: [] };
    for (let index = firstBelow(this.shown, drawTop); index < this.shown.length; index += 1) {
      const element = this.shown[index]!;
      let top = element.getBoundingClientRect().top;
      if (top > drawBottom) break;
      for (const member of this.runs.get(element) ?? []) {
        const block = this.watched.get(member);
        const height = block?.height?.() ?? 0;
        if (top > drawBottom) break;
        const position = top + height >= drawTop ? block?.getPos() : undefined;
        if (typeof position === 'number') request.draw.push(position);
        top += height;
      }
    }
    const keepTop = area.top - KEEP_MARGIN * area.height;
    const keepBottom = area.bottom + KEEP_MARGIN * area.height;
    for (const element of this.drawn) {
      const bounds = element.getBoundingClientRect();
      if (bounds.bottom >= keepTop && bounds.top <= keepBottom) continue;
      const position = this.watched.get(element)?.getPos();
      if (typeof position !== 'number') continue;
      request.release.push(position);
      // A block going far keeps the height it was drawn at, so the content around it does not move.
      const node = view.state.doc.nodeAt(position);
      if (node && bounds.height > 0) drawnHeights.set(node, bounds.height);
    }
    if (request.draw.length + request.release.length === 0) return;
    this.keepingInPlace(view, root, () => view.dispatch(view.state.tr.setMeta(boundedKey, request).setMeta('addToHistory', false)));
  }

  /**
   * Runs `change` keeping the first block in view where it was: blocks drawn above it take their
   * real height, which differs from their stand-in's estimate. The block is kept by its index,
   * since drawing it replaces its element.
   */
  private keepingInPlace(view: EditorView, root: Element, change: () => void) {
    const children = view.dom.children;
    const first = this.firstChildBelow(root.getBoundingClientRect().top);
    const index = first ? Array.prototype.indexOf.call(children, first) : -1;
    const before = index >= 0 ? this.topOf(first!) : undefined;
    change();
    const after = index >= 0 && children[index] ? this.topOf(children[index]) : undefined;
    if (before !== undefined && after !== undefined && after !== before) root.scrollTop += after - before;
  }
}

const watchers = new WeakMap<EditorView, Watcher>();
const watcherOf = (view: EditorView) => {
  let watcher = watchers.get(view);
  if (!watcher) watchers.set(view, (watcher = new Watcher()));
  return watcher;
};

/** The start positions of a document's top-level blocks, found once per document. */
const topLevelStarts = new WeakMap<PmNode, Set<number>>();

/** Whether the node at `getPos` is a top-level block of the view's document. */
function isTopLevel(view: EditorView, getPos: () => number | undefined): boolean {
  const position = getPos();
  if (typeof position !== 'number') return false;
  const { doc } = view.state;
  let starts = topLevelStarts.get(doc);
  if (!starts) {
    const found = new Set<number>();
    doc.forEach((_node, offset) => found.add(offset));
    topLevelStarts.set(doc, (starts = found));
  }
  return starts.has(position);
}

/** The node views of the other plugins, which drawn blocks keep. */
function otherNodeViews(view: EditorView, own: Plugin): Record<string, NodeViewConstructor> {
  const views: Record<string, NodeViewConstructor> = {};
  for (const plugin of view.state.plugins) {
    if (plugin === own) continue;
    const declared = plugin.props.nodeViews;
    if (!declared) continue;
    for (const [name, constructor] of Object.entries(declared)) views[name] ??= constructor;
  }
  return views;
}

function boundedPagePlugin(nodeNames: string[]): Plugin {
  const others = new WeakMap<EditorView, Record<string, NodeViewConstructor>>();
  const nodeView =
    (name: string): NodeViewConstructor =>
    (node, view, getPos, decorations, innerDecorations) => {
      let known = others.get(view);
      if (!known) others.set(view, (known = otherNodeViews(view, plugin)));
      const live = isLive(view, getPos);
      const standIn = view.state.doc.childCount > BOUNDED_BLOCKS && !live && isTopLevel(view, getPos);
      if (standIn) return new StandIn(node, watcherOf(view), getPos);
      const inner = known[name]?.(node, view, getPos, decorations, innerDecorations) ?? null;
      if (live) return drawnBlock(node, inner, view, watcherOf(view), getPos);
      // Without a view of its own the block is drawn from the schema, as in a short document.
      return inner ?? (null as unknown as NodeView);
    };
  const plugin: Plugin = new Plugin<BoundedState>({
    key: boundedKey,
    state: {
      init: (_config, state) =>
        state.doc.childCount > BOUNDED_BLOCKS
          ? {
              live: withLive(
                DecorationSet.empty,
                state.doc,
                [...new Set([...openingBlocks(state.doc), ...selectionBlocks(state)])],
                new Set(),
              ),
              redraw: DecorationSet.empty,
            }
          : EMPTY_STATE,
      apply: (tr, previous, _old, state) => nextBounded(previous, tr, state),
    },
    props: {
      decorations: (state) => boundedKey.getState(state)!.redraw,
      nodeViews: Object.fromEntries(nodeNames.map((name) => [name, nodeView(name)])),
    },
    view: (view) => {
      const watcher = watcherOf(view);
      watcher.start(view);
      return { update: () => watcher.fold(), destroy: () => watcher.stop() };
    },
  });
  return plugin;
}

/** Whether an editor's content draws some of its blocks as stand-ins. */
export const hasStandIns = (content: Element): boolean => content.querySelector(':scope > .mendrel-bounded-stand-in') !== null;

/** Draws the top-level blocks of a long document only near the view; a short document is drawn as before. */
export const BoundedPage = Extension.create({
  name: 'mendrelBoundedPage',
  // Its node views stand before every other plugin's, which it hands the drawn blocks to.
  priority: 100_000,
  addProseMirrorPlugins() {
    const names = Object.values(this.editor.schema.nodes)
      .filter((type) => type.isBlock && type.name !== 'doc')
      .map((type) => type.name);
    return [boundedPagePlugin(names)];
  },
});
